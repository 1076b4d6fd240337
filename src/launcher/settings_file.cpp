/*
 * Wraps the platform's file calls for settings text, sorting read failures into missing and error.
 */
#include "launcher/settings_file.h"

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace settings_file {

ReadResult read_text(const std::string& path, std::string* out) {
    out->clear();
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    // A missing file may also set ec, so this test must come before the ec check or it would be
    // reported as an error.
    if (st.type() == fs::file_type::not_found) return ReadResult::missing;
    if (ec || st.type() != fs::file_type::regular) return ReadResult::error;
    std::vector<uint8_t> bytes;
    if (!tolvane::platform::read_file(path, &bytes, 16u << 20)) return ReadResult::error;
    // Reached only on success; the other returns leave out empty, as it was cleared first.
    out->assign(bytes.begin(), bytes.end());
    return ReadResult::ok;
}

bool write_text(const std::string& path, const std::string& text) {
    return tolvane::platform::durable_replace(path, text.data(), text.size());
}

bool has_line_break(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

} // namespace settings_file

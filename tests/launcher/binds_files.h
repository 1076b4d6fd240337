#pragma once
// Small file helpers for the binding-store tests (header only; the folder's shared fixture
// gives the per-test working folder).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace binds_test {

inline void put(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

inline std::string get(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file too large for any settings reader: it exists but cannot be read as settings.
inline std::string put_unreadable(const std::filesystem::path& p) {
    std::string big(5u << 20, 'x');
    put(p, big);
    return big;
}

// Present the initial text when it is set, remove the file otherwise.
inline void prepare(const std::filesystem::path& p, const std::optional<std::string>& text) {
    std::error_code ec;
    std::filesystem::remove(p, ec);
    if (text) put(p, *text);
}

} // namespace binds_test

#include <functional>
#include <memory>

#include "fixture.h"
#include "launcher/model/launcher_model.h"

using namespace tolvane::launcher;

namespace binds_test {

// A model built the way the launcher entry builds it, for the given console.
inline std::unique_ptr<LauncherModel> model_for(const char* system,
                                                const std::function<void(QuarnLauncherCGame&)>& tweak = {}) {
    QuarnLauncherCGame g = gba_game("rom.cfg");
    g.system_name = system;
    g.players = 8;
    if (tweak) tweak(g);
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &g, nullptr);
    return m;
}

} // namespace binds_test

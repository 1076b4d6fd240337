#pragma once
// What the fuzz targets share: a private scratch folder that every file a target writes goes
// into (removed at exit), and small file helpers.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// Made on first use below $TMPDIR (or /tmp). The working folder stays as it is: libFuzzer
// reads the corpus and writes its findings relative to it.
const std::filesystem::path& scratch();

// Writes bytes to a file below the scratch folder, replacing it; aborts when it cannot, since a
// target that silently tests nothing is worse than one that stops.
std::filesystem::path put(const std::string& name, std::string_view bytes);
std::filesystem::path put(const std::string& name, const std::vector<uint8_t>& bytes);
std::string get(const std::filesystem::path& path);
// Empties the scratch folder between inputs, so one input's files never feed the next.
void clear_scratch();

// Splits text at a separator byte into at most `max` pieces (the last takes the rest).
std::vector<std::string> split(std::string_view text, char separator, std::size_t max);

} // namespace fuzz

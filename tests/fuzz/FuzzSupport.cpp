/*
 * Splits one input into the files of table "t", writes them into a scratch folder private to the
 * process, and joins sections back together for the seed generator. Every write goes through
 * ScratchFolder, which creates the folder once per process.
 */
#include "FuzzSupport.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace kalverin::fuzz {

// Splitting stops after three separators, so any later separator stays inside the fourth section.
// An input with no separator gives one section, so the result is never empty. The views point into
// the caller's buffer.
std::vector<std::string_view> SplitSections(std::string_view input) {
    std::vector<std::string_view> sections;
    while (sections.size() < 3) {
        size_t at = input.find(kSeparator);
        if (at == std::string_view::npos) break;
        sections.push_back(input.substr(0, at));
        input.remove_prefix(at + kSeparator.size());
    }
    sections.push_back(input);
    return sections;
}

std::string JoinSections(const std::vector<std::string>& sections) {
    std::string out;
    for (size_t i = 0; i < sections.size(); ++i) {
        if (i) out += kSeparator;
        out += sections[i];
    }
    return out;
}

const std::string& ScratchFolder() {
    static const std::string folder = [] {
        std::string path =
            std::filesystem::temp_directory_path().string() + "/kalverin-fuzz-" + std::to_string(::getpid());
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

void ResetScratchFolder() {
    for (const auto& entry : std::filesystem::directory_iterator(ScratchFolder()))
        std::filesystem::remove_all(entry.path());
}

namespace {
void Write(const std::string& name, std::string_view bytes) {
    std::ofstream out(ScratchFolder() + "/" + name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
}  // namespace

// Emptying the folder first keeps an earlier input's memo or index files from being opened with
// this one. An empty memo section still writes empty memo files.
std::string_view WriteTableFiles(std::string_view input) {
    ResetScratchFolder();
    std::vector<std::string_view> sections = SplitSections(input);
    Write("t.DBF", sections[0]);
    if (sections.size() > 1)
        for (const char* ext : {".DBT", ".FPT", ".SMT"}) Write(std::string("t") + ext, sections[1]);
    if (sections.size() > 2)
        for (const char* ext : {".MDX", ".CDX"}) Write(std::string("t") + ext, sections[2]);
    return sections.size() > 3 ? sections[3] : std::string_view();
}

}  // namespace kalverin::fuzz

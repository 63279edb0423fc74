#pragma once

// What the benchmarks that start the program share. Standard library only: the start-up
// benchmark does not link Qt.

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace bench {

// The videos of the four players that a start restores.
inline constexpr std::array<const char *, 4> kRestoredIds = {"M7lc1UVf-VE", "dQw4w9WgXcQ",
                                                             "9bZkp7q19f0", "kJQP7kiw5Fk"};

// Writes the program's options file under DataHome (as XDG_DATA_HOME): the desktop is saved and
// the four players restore their videos. False when the file cannot be written.
inline bool WriteRestoringOptions(const std::filesystem::path &DataHome)
{
    const std::filesystem::path folder = DataHome / "Tetravue";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::ofstream ini(folder / "Tetravue.ini", std::ios::binary);
    ini << "\xEF\xBB\xBF[NonUI]\n";
    for (std::size_t i = 0; i < kRestoredIds.size(); ++i)
        ini << "Player" << i + 1 << "_VideoID=" << kRestoredIds[i] << "\nPlayer" << i + 1
            << "_Volume=" << 40 + 10 * i << "\n";
    ini << "[General]\nBackupDesktop=1\n";
    ini.close();
    return bool(ini);
}

// The path of the running executable.
inline std::string SelfPath()
{
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    return std::string(self, length > 0 ? std::size_t(length) : 0);
}

} // namespace bench

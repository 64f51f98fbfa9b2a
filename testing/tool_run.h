#pragma once
// Runs a command-line tool of the project as a user's shell would, for the tools' tests: its
// standard output and error go to files in a folder of the test's own and are read back.

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tool_run {

// The whole content of a file; empty when it cannot be read.
inline std::string Slurp(const std::filesystem::path& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[512];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// Runs `prefix` (shell commands, such as limits) then `program arguments`; its exit code (-1
// when it did not exit), its standard error in `errors` and its standard output in `output`.
inline int Run(const std::string& program, const std::string& arguments,
               const std::filesystem::path& dir, std::string* errors, std::string* output,
               const std::string& prefix = "") {
    const std::string command = prefix + program + " " + arguments + " 2>" +
                                (dir / "stderr.txt").string() + " >" +
                                (dir / "stdout.txt").string();
    const int status = std::system(command.c_str());
    *errors = Slurp(dir / "stderr.txt");
    *output = Slurp(dir / "stdout.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tool_run

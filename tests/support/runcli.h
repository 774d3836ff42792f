// Runs ondulo-cli as a program and captures what it prints.
#pragma once

#include <string>
#include <vector>

struct CliRun {
    int exitcode = -1;
    std::string out;
    std::string err;
    std::vector<std::string> lines() const;  // stdout split into lines
};

CliRun runcli(const std::vector<std::string>& args);
// Runs another program of the project the same way.
CliRun runprogram(const std::string& path, const std::vector<std::string>& args);

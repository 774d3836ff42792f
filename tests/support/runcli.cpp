#include "tests/support/runcli.h"

#include <fcntl.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {
std::string slurp(int fd) {
    std::string data;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) data.append(buf, static_cast<std::size_t>(n));
    return data;
}
}  // namespace

std::vector<std::string> CliRun::lines() const {
    std::vector<std::string> result;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) result.push_back(line);
    return result;
}

CliRun runcli(const std::vector<std::string>& args) { return runprogram(ONDULO_CLI, args); }

CliRun runprogram(const std::string& path, const std::vector<std::string>& args) {
    char outname[] = "/tmp/ondulo-cli-out-XXXXXX";
    char errname[] = "/tmp/ondulo-cli-err-XXXXXX";
    const int outfd = ::mkstemp(outname), errfd = ::mkstemp(errname);
    if (outfd < 0 || errfd < 0) throw std::runtime_error("mkstemp failed");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outfd, 1);
        ::dup2(errfd, 2);
        const int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        std::vector<char*> argv;
        std::string program = path;
        argv.push_back(program.data());
        std::vector<std::string> copy(args);
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    CliRun run;
    run.exitcode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ::lseek(outfd, 0, SEEK_SET);
    ::lseek(errfd, 0, SEEK_SET);
    run.out = slurp(outfd);
    run.err = slurp(errfd);
    ::close(outfd);
    ::close(errfd);
    ::unlink(outname);
    ::unlink(errname);
    return run;
}

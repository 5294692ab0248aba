// The program server qelserver as a process of its own, for the tests that call it through
// the library and the network driver: started on a free loopback port, stopped with a
// signal, killed when the test ends.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace network_testing {

class ServerProcess {
  public:
    // Starts `program` with `arguments` and `--listen 127.0.0.1:PORT --port-file F`; PORT 0
    // picks a free port. Waits (at most a minute) until the server says its port.
    ServerProcess(const std::string& program, std::vector<std::string> arguments,
                  const std::filesystem::path& folder, int port = 0)
        : portFile_(folder / ("qelserver-" + std::to_string(++started_) + ".port")) {
        std::filesystem::remove(portFile_);
        arguments.insert(arguments.begin(), program);
        arguments.push_back("--listen");
        arguments.push_back("127.0.0.1:" + std::to_string(port));
        arguments.push_back("--port-file");
        arguments.push_back(portFile_.string());
        pid_ = ::fork();
        if (pid_ == 0) {
            std::vector<char*> argv;
            for (std::string& a : arguments) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (pid_ > 0 && std::chrono::steady_clock::now() < until) {
            std::ifstream in(portFile_);
            if (in >> port_ && port_ > 0) return;
            port_ = 0;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;  // ended before it listened
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~ServerProcess() { kill(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool listening() const { return pid_ > 0 && port_ > 0; }
    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

    // Ends the process at once, as a crash or a power cut would.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // Sends SIGTERM and waits (at most two minutes) for the exit status; nothing when the
    // server did not end (it is killed then).
    std::optional<int> terminate() {
        if (pid_ <= 0) return std::nullopt;
        ::kill(pid_, SIGTERM);
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                if (WIFEXITED(status)) return WEXITSTATUS(status);
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill();
        return std::nullopt;
    }

  private:
    static inline int started_ = 0;
    std::filesystem::path portFile_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace network_testing

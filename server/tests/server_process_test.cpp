// qelserver as a process: its help, its configuration errors, and a drain on SIGTERM with a
// call in flight.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "server_test_support.h"

// posix_spawn needs the environment block to hand the child the test's own environment.
extern char** environ;

namespace {

using namespace server_testing;
using Lines = std::vector<std::string>;

// A missing file gives an empty string, which the port-file poll relies on until the server writes
// the file.
std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// qelserver with `arguments`, its stdout and stderr going into files of `folder`.
class ServerProcess {
public:
    ServerProcess(const std::string& folder, std::vector<std::string> arguments)
        : out_(folder + "/stdout"), err_(folder + "/stderr") {
        // argv[0] is the server program. argv points into `arguments`, which lives until
        // posix_spawn returns.
        arguments.insert(arguments.begin(), QEL_SERVER_PROGRAM);
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptors 1 and 2 of the child are opened on the two files, truncating output left by
        // an earlier process in the same folder.
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // A failed spawn leaves pid_ at -1, which started() reports and the destructor skips.
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ServerProcess() {
        // A process no one waited for is killed and reaped, so a failing test leaves no server
        // running.
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    // The exit code; -1 when it did not exit normally, -2 when it had not ended after a
    // minute (it is killed then).
    int wait() {
        // Set before waiting so the destructor never waits again, even on the timeout path.
        exited_ = true;
        int status = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        // Polls with WNOHANG instead of blocking, so a hung server can be killed after the minute.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= until) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                return -2;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void signal(int number) const { ::kill(pid_, number); }
    bool started() const { return pid_ > 0; }
    std::string out() const { return readAll(out_); }
    std::string err() const { return readAll(err_); }

private:
    std::string out_;
    std::string err_;
    pid_t pid_ = -1;
    bool exited_ = false;
};

// Waits (at most a minute) until `ready` holds.
template <typename Ready>
bool eventually(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class ServerProcessTest : public ::testing::Test {
protected:
    // The config goes into the journal's folder, next to the process's output files. Each call
    // overwrites the previous file.
    std::string writeConfig(const std::string& text) const {
        const std::string path = journal.folder() + "/qelserver.conf";
        std::ofstream(path) << text;
        return path;
    }
    Journal journal;
};

TEST_F(ServerProcessTest, HelpGoesToStdout) {
    ServerProcess process(journal.folder(), {"--help"});
    ASSERT_TRUE(process.started());
    EXPECT_EQ(process.wait(), 0);
    EXPECT_NE(process.out().find("Usage: qelserver"), std::string::npos);
    EXPECT_NE(process.out().find("--module-dir"), std::string::npos);
}

TEST_F(ServerProcessTest, BadSettingsStopTheServerBeforeItListens) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"listen = 127.0.0.1:0\nmodule-dir = /srv\n\nport = 7510\n", "qelserver.conf:4: unknown key 'port'"},
        {"listen = 127.0.0.1:0\ndrain-seconds = soon\n", "qelserver.conf:2: drain-seconds takes"},
        {"listen = 127.0.0.1:0\n", "no module directory"},
        {"listen = 0.0.0.0:0\nmodule-dir = /srv\n", "refusing to listen on 0.0.0.0:0 without TLS"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        ServerProcess process(journal.folder(), {"--config", writeConfig(text)});
        ASSERT_TRUE(process.started());
        // Every bad setting must end the process with exit code 2 and its message on stderr.
        EXPECT_EQ(process.wait(), 2);
        EXPECT_NE(process.err().find(message), std::string::npos) << process.err();
    }
}

TEST_F(ServerProcessTest, SigtermDrainsAndExitsCleanly) {
    const std::string portFile = journal.folder() + "/port";
    // The file sets listen, server id and drain time, while module dir and port file come from the
    // command line, so both sources are used together.
    const std::string config = writeConfig("listen = 127.0.0.1:0\nserver-id = " +
                                           std::string(kServerId) + "\ndrain-seconds = 120\n");
    ServerProcess process(journal.folder(), {"--config", config, "--module-dir",
                                             QEL_SERVER_PROGRAMS_DIR, "--port-file", portFile});
    ASSERT_TRUE(process.started());
    // With port 0 the server writes its chosen port to the port file. A newline shows the write is
    // complete.
    ASSERT_TRUE(eventually([&] { return readAll(portFile).find('\n') != std::string::npos; }))
        << process.err();
    const std::string address = "127.0.0.1:" + readAll(portFile).substr(0, readAll(portFile).find('\n'));
    auto channel = grpc::CreateChannel(address, grpc::InsecureChannelCredentials());
    auto stub = v1::ProgramServer::NewStub(channel);
    grpc::ClientContext context;
    // The deadline is longer than the configured drain of 120 seconds.
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::minutes(3));
    auto stream = stub->Session(&context);
    v1::ClientMessage open;
    open.set_number(1);
    open.mutable_open();
    v1::ServerMessage reply;
    ASSERT_TRUE(stream->Write(open) && stream->Read(&reply) && reply.has_opened());

    v1::ClientMessage call;
    call.set_number(2);
    *call.mutable_call() = callOf("srvprogs", "SLOW", {textParameter("s")});
    ASSERT_TRUE(stream->Write(call));
    // The signal is sent only once SLOW has started, so the drain has a call in flight.
    ASSERT_EQ(journal.waitForLines(1), Lines{"enter SLOW"});
    process.signal(SIGTERM);
    // Waiting for the log line makes sure the server is draining before SLOW is released.
    // Otherwise the call could finish before the signal is handled.
    ASSERT_TRUE(eventually([&] { return process.err().find("SIGTERM received") != std::string::npos; }));
    journal.release();

    ASSERT_TRUE(stream->Read(&reply));  // the call in flight still gets its reply
    ASSERT_TRUE(reply.has_call()) << reply.DebugString();
    EXPECT_EQ(reply.call().result(), 0);
    EXPECT_FALSE(stream->Read(&reply));  // and then the stream ends
    // After the reply, the server's shutdown ends the stream, which reports UNAVAILABLE rather
    // than OK.
    EXPECT_EQ(stream->Finish().error_code(), grpc::StatusCode::UNAVAILABLE);
    // A drain started by SIGTERM still ends with exit code 0.
    EXPECT_EQ(process.wait(), 0) << process.err();
    // The session's unit, holding SLOW's module, is rolled back at shutdown, and the log says why.
    EXPECT_EQ(journal.lines(), (Lines{"enter SLOW", "rollback"}));
    EXPECT_NE(process.err().find("unit of work rolled back (the server is shutting down)"),
              std::string::npos) << process.err();
}

}  // namespace

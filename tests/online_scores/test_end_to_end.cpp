// The exchange against the real hiscore_server program, run as a child process on loopback;
// "net.cfg" gives the port, the test's resolver the host.

#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "exchange_support.h"

extern char** environ;

using namespace online_test;

namespace {

// Runs hiscore_server with the arguments; Wait answers its exit code, or -1 when it did not
// end within the bound (it is then killed). A shell's "ulimit -f" applies a file-size limit
// when one is given.
class ServerProcess {
  public:
    explicit ServerProcess(std::vector<std::string> args, const char* fileSizeLimit = nullptr) {
        args.insert(args.begin(), HISCORE_SERVER_PATH);
        if (fileSizeLimit)
            args.insert(args.begin(),
                        {"/bin/sh", "-c",
                         std::string("ulimit -f ") + fileSizeLimit + " && exec \"$0\" \"$@\""});
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        out_ = out[0];
    }
    ~ServerProcess() {
        Stop();
        if (out_ >= 0) ::close(out_);
    }

    // True once the server says that it listens.
    bool Ready() {
        std::string said;
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            pollfd entry{out_, POLLIN, 0};
            if (::poll(&entry, 1, 50) <= 0) continue;
            char buffer[256];
            const ssize_t got = ::read(out_, buffer, sizeof buffer);
            if (got <= 0) return false;
            said.append(buffer, static_cast<std::size_t>(got));
            if (said.find("listening") != std::string::npos) return true;
        }
        return false;
    }

    int Wait() {
        if (pid_ <= 0) return -1;
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
    }

    int Stop() {
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGTERM);
        return Wait();
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
};

class AgainstTheServer : public ExchangeTest {
  protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        UseFreePort();
    }

    // A port the system has just freed, given to the exchange in "net.cfg".
    void UseFreePort() {
        port_ = net_test::free_udp_port();
        ASSERT_NE(port_, 0);
        WriteText("net.cfg", "[internet]\nport=" + std::to_string(port_) + "\n");
    }

    // A port just freed can be taken by a test running beside this one before the server
    // binds it; the server then starts on another, which the exchange is given as well.
    std::unique_ptr<ServerProcess> StartServer(std::vector<std::string> more = {},
                                               const char* fileSizeLimit = nullptr) {
        for (int attempt = 1;; ++attempt) {
            std::vector<std::string> args = more;
            args.insert(args.begin(), {"--port", std::to_string(port_)});
            auto server = std::make_unique<ServerProcess>(args, fileSizeLimit);
            const bool ready = server->Ready();
            if (ready || attempt == 5) {
                EXPECT_TRUE(ready);
                return server;
            }
            UseFreePort();
        }
    }

    // Submits and steps at 60 frames a second until the exchange has ended; the statuses
    // shown, each once.
    std::vector<std::string> Submit(float dt = 1.0f / 60) {
        std::vector<std::string> shown;
        RequestOnlineSubmit();
        const auto deadline = std::chrono::steady_clock::now() + 2 * kWait;
        do {
            Step(dt);
            if (shown.empty() || shown.back() != OnlineStatusText)
                shown.push_back(OnlineStatusText);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (OnlineStatusText[0] != '\0' && std::chrono::steady_clock::now() < deadline);
        return shown;
    }

    int port_ = 0;
};

}  // namespace

TEST_F(AgainstTheServer, AFullExchangeShowsEachStatusAndHandsTheTableOver) {
    auto server = StartServer();
    entry_ = {1234, 56, "ACE"};
    std::vector<std::string> first = Submit();
    // The one row may come in a frame before the closing reply, or with it.
    const auto packets = std::erase_if(first, [](const std::string& s) { return s == "PACKET1"; });
    EXPECT_LE(packets, 1u);
    EXPECT_EQ(first,
              (std::vector<std::string>{"LOOKING UP HOST", "CONNECTING TO HIGH SCORE SERVER",
                                        "SENDING HIGH SCORE", "RECEIVING SCORES", "DONE", ""}));
    EXPECT_EQ(OnlineResultsReady, 1);
    EXPECT_EQ(OnlineScoreTable[0].player_id, kPlayer);
    EXPECT_EQ(OnlineScoreTable[0].entry.score, 1234u);
    EXPECT_EQ(OnlineScoreTable[0].entry.kills, 56u);
    EXPECT_STREQ(OnlineScoreTable[0].entry.name, "ACE");
    EXPECT_STREQ(ServerMessageText, "YOUR SCORE RANKS 1 OF 1");
    EXPECT_FALSE(LibraryUp());

    OnlineResultsReady = 0;  // as the game does once it has switched the view
    entry_ = {5000, 70, "BEST"};
    Submit();
    EXPECT_EQ(OnlineResultsReady, 1);
    EXPECT_EQ(OnlineScoreTable[0].entry.score, 5000u);
    EXPECT_EQ(OnlineScoreTable[1].entry.score, 1234u);
    EXPECT_EQ(OnlineScoreTable[1].rank, 1u);
    EXPECT_STREQ(ServerMessageText, "YOUR SCORE RANKS 1 OF 2");
    EXPECT_FALSE(std::filesystem::exists("net.log"));
    EXPECT_EQ(server->Stop(), 0);
}

TEST_F(AgainstTheServer, NoServerAnsweringFailsAfterTenSecondsOfFrameTime) {
    const std::vector<std::string> shown = Submit(0.5f);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[shown.size() - 2], "CONNECTING TO HIGH SCORE SERVER");
    EXPECT_EQ(shown.back(), "");
    EXPECT_EQ(LogLines(), std::vector<std::string>{"net_poll_connection() - connection failed"});
    EXPECT_EQ(OnlineResultsReady, 0);

    // A second submit starts again, reading "net.cfg" anew: now a server answers.
    UseFreePort();
    auto server = StartServer();
    RequestOnlineSubmit();
    Step();
    EXPECT_STREQ(OnlineStatusText, "LOOKING UP HOST");
    Submit();
    EXPECT_EQ(OnlineResultsReady, 1);
    EXPECT_STREQ(ServerMessageText, "0 SCORES ON THE SERVER");  // an empty entry, an empty table
    EXPECT_EQ(LogLines().size(), 1u);
}

TEST_F(AgainstTheServer, TheServerKeepsItsTableInItsFile) {
    entry_ = {777, 7, "KEPT"};
    {
        auto server = StartServer({"--table", "scores.dat"});
        Submit();
        ASSERT_EQ(OnlineResultsReady, 1);
        EXPECT_EQ(server->Stop(), 0);
    }
    std::memset(OnlineScoreTable, 0, sizeof OnlineScoreTable);
    entry_ = {};
    auto server = StartServer({"--table", "scores.dat"});
    Submit();
    EXPECT_EQ(OnlineResultsReady, 1);
    EXPECT_STREQ(OnlineScoreTable[0].entry.name, "KEPT");
    EXPECT_STREQ(ServerMessageText, "1 SCORES ON THE SERVER");
}

// A table that cannot be written (the limit lets no file grow) is kept in memory and said on
// standard error; the server goes on serving instead of dying of the limit's signal.
TEST_F(AgainstTheServer, AFileSizeLimitFailsTheTableSaveButNotTheServer) {
    entry_ = {777, 7, "KEPT"};
    auto server = StartServer({"--table", "scores.dat"}, "0");
    Submit();
    ASSERT_EQ(OnlineResultsReady, 1);
    EXPECT_STREQ(ServerMessageText, "YOUR SCORE RANKS 1 OF 1");
    EXPECT_FALSE(std::filesystem::exists("scores.dat"));
    EXPECT_FALSE(std::filesystem::exists("scores.dat.tmp"));

    OnlineResultsReady = 0;
    Submit();
    EXPECT_EQ(OnlineResultsReady, 1);
    EXPECT_STREQ(OnlineScoreTable[0].entry.name, "KEPT");
    EXPECT_EQ(server->Stop(), 0);
}

TEST_F(AgainstTheServer, TheServerRefusesBadArgumentsAndDamagedTables) {
    WriteText("damaged.dat", "not a table");
    const struct {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"--port", "0"}, 2}, {{"--port", "70000"}, 2}, {{"--port", "12x"}, 2},
        {{"--port"}, 2},      {{"--colour", "red"}, 2}, {{"--table", "damaged.dat"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        ServerProcess server(c.args);
        EXPECT_EQ(server.Wait(), c.code);
    }
}

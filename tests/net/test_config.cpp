// "net.cfg": the grammar of sections and settings, the value readers, the loader's paths,
// the load order over the drivers, settings that stick, and hostile files.

#include <climits>
#include <optional>
#include <random>

#include "net_test_support.h"

using namespace net_test;
using namespace std::string_literals;

namespace {

// Reads one section of a file's bytes the way every driver's loader does.
std::optional<Settings> read_section(const std::string& bytes, const char* name) {
    // The file is not rewound after writing, since find_section() searches from the start whatever
    // the position is. The probes' loaders rely on the same when they look up "conns" and then
    // their own section in any file order.
    std::FILE* file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::optional<Settings> result;
    if (find_section(file, name) == 0) {
        // A found section without settings gives an empty list, which is not equal to the nullopt
        // of a section that is missing.
        result.emplace();
        char* key = nullptr;
        char* value = nullptr;
        while (read_key_value(file, &key, &value) == 0) result->emplace_back(key, value);
    }
    std::fclose(file);
    return result;
}

struct Grammar {
    const char* what;
    // A std::string, because some cases hold zero bytes; their literals end in s, which keeps the
    // text behind the first zero.
    std::string bytes;
    std::optional<Settings> expected;  // nullopt: the section is not found
};

std::ostream& operator<<(std::ostream& out, const Grammar& g) {
    return out << g.what;
}

std::string line_of(std::size_t length) {  // "x=" and a value, length characters in all
    // Needs a length of at least 2, or the subtraction wraps round. line_of(1021) is "x=" and
    // 1,019 letters, which the Line1021 case expects as its value.
    return "x=" + std::string(length - 2, 'v');
}

// Where the lengths part: 1,021 characters and the line feed make 1,022, which stays below a full
// read, so the line is kept; 1,022 and the line feed make 1,023, fill the read and are skipped.
// Ctrl-Z ends the reading wherever it stands, but a setting before it on the same line still
// counts. The CtrlZEndsTheFile literal is split because "\x1Ab" would be read as one longer hex
// escape.
const Grammar grammar_cases[] = {
    {"HeaderWithLineFeed", "[probe]\nport=5000\n", Settings{{"port", "5000"}}},
    {"HeaderOnLastLineWithoutLineFeed", "a=1\n[probe]", std::nullopt},
    {"HeaderOnLastLineWithLineFeed", "a=1\n[probe]\n", Settings{}},
    {"CrLfEndings", "[probe]\r\nport = 5000 \r\nb=2\r\n", Settings{{"port", "5000"}, {"b", "2"}}},
    {"LoneCarriageReturnIsNoLineEnd", "[probe]\ra=1\n", std::nullopt},
    {"CapitalLetter", "[Probe]\na=1\n", std::nullopt},
    {"BlankBefore", " [probe]\na=1\n", std::nullopt},
    {"BlankInside", "[ probe]\na=1\n", std::nullopt},
    {"BlankAfter", "[probe] \na=1\n", std::nullopt},
    {"SectionAfterOthers", "[other]\na=0\n[probe]\na=1\n", Settings{{"a", "1"}}},
    {"Comments", "[probe]\n#a=1\n #b=2\nc=3\n", Settings{{"#b", "2"}, {"c", "3"}}},
    {"BracketEndsTheSection", "[probe]\na=1\n[x=y\nb=2\n", Settings{{"a", "1"}}},
    {"LinesWithoutEquals", "[probe]\nnothing here\n\na=1\nlast", Settings{{"a", "1"}}},
    {"Trimming", "[probe]\n \t key \v= \f value  with blanks \t\r\n",
     Settings{{"key", "value  with blanks"}}},
    {"FirstEqualsSplits", "[probe]\na=b=c\n", Settings{{"a", "b=c"}}},
    {"EmptyKeyAndValue", "[probe]\n=\nk=\n", Settings{{"", ""}, {"k", ""}}},
    {"FirstOfTwoSections", "[probe]\na=1\n[probe]\na=2\nb=3\n", Settings{{"a", "1"}}},
    {"LastLineWithoutLineFeed", "[probe]\na=1\nb=2", Settings{{"a", "1"}, {"b", "2"}}},
    {"CtrlZEndsTheFile",
     "[probe]\na=1\n\x1A"
     "b=2\n",
     Settings{{"a", "1"}}},
    {"CtrlZInsideALine", "[probe]\na=1\x1A\nb=2\n", Settings{{"a", "1"}}},
    {"CtrlZBeforeTheHeader", "\x1A[probe]\na=1\n", std::nullopt},
    {"NulInsideTheHeader", "[pro\0be]\na=1\n"s, std::nullopt},
    {"NulAfterTheHeader", "[probe]\0\na=1\n"s, std::nullopt},
    {"NulEndsTheText", "[probe]\nk=v\0junk=2\nz=3\n"s, Settings{{"k", "v"}, {"z", "3"}}},
    {"NulFirst", "[probe]\n\0a=1\nb=2\n"s, Settings{{"b", "2"}}},
    {"NulBeforeEquals", "[probe]\nk\0=1\nb=2\n"s, Settings{{"b", "2"}}},
    // A read holds 1,023 characters with the line feed; a line that fills it is skipped
    // whole and never takes the line after it along.
    {"Line1021", "[probe]\na=1\n" + line_of(1021) + "\nb=2\n",
     Settings{{"a", "1"}, {"x", std::string(1019, 'v')}, {"b", "2"}}},
    {"Line1022", "[probe]\na=1\n" + line_of(1022) + "\nb=2\n", Settings{{"a", "1"}, {"b", "2"}}},
    {"Line1023", "[probe]\na=1\n" + line_of(1023) + "\nb=2\n", Settings{{"a", "1"}, {"b", "2"}}},
    {"Line1022CrLf", "[probe]\r\na=1\r\n" + line_of(1022) + "\r\nb=2\r\n",
     Settings{{"a", "1"}, {"b", "2"}}},
    {"Line2000", "[probe]\na=1\n" + line_of(2000) + "\nb=2\n", Settings{{"a", "1"}, {"b", "2"}}},
    {"LongLastLine", "[probe]\na=1\n" + line_of(3000), Settings{{"a", "1"}}},
    {"LongBracketLineDoesNotEndTheSection", "[probe]\na=1\n[" + std::string(1500, 'x') + "\nb=2\n",
     Settings{{"a", "1"}, {"b", "2"}}},
    {"HeaderAfterALineOf1022", std::string(1022, 'x') + "\n[probe]\na=1\n", Settings{{"a", "1"}}},
    {"HeaderAfterALongLine", std::string(5000, '[') + "\n[probe]\na=1\n", Settings{{"a", "1"}}},
    {"EmptyFile", "", std::nullopt},
};

class ConfigGrammar : public ::testing::TestWithParam<Grammar> {};

}  // namespace

TEST_P(ConfigGrammar, ReadsTheSection) {
    const Grammar& g = GetParam();
    EXPECT_EQ(read_section(g.bytes, "probe"), g.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigGrammar, ::testing::ValuesIn(grammar_cases),
                         [](const auto& info) { return info.param.what; });

TEST(ConfigReaders, NullArgumentsEndTheReading) {
    std::FILE* file = std::tmpfile();
    std::fputs("[probe]\na=1\n", file);
    char* key = nullptr;
    char* value = nullptr;
    EXPECT_EQ(find_section(nullptr, "probe"), 1);
    EXPECT_EQ(find_section(file, nullptr), 1);
    ASSERT_EQ(find_section(file, "probe"), 0);
    // These calls must not use up a line: the full call after them still gets "a=1", and key is
    // still null before it.
    EXPECT_EQ(read_key_value(nullptr, &key, &value), 1);
    EXPECT_EQ(read_key_value(file, nullptr, &value), 1);
    EXPECT_EQ(read_key_value(file, &key, nullptr), 1);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(read_key_value(file, &key, &value), 0);
    EXPECT_STREQ(key, "a");
    // A name whose header could not fit a line is never found.
    EXPECT_EQ(find_section(file, std::string(1100, 'n').c_str()), 1);
    std::fclose(file);
}

struct Number {
    const char* text;
    int value;
};

// Clamping differs from atoi(), whose result is undefined when out of range. The cases on both
// sides of INT_MAX and INT_MIN fix where it begins.
TEST(ConfigValues, NumbersAreReadAsAtoiDoesAndSaturate) {
    const Number cases[] = {
        {"42", 42},
        {"  -17x", -17},
        {"+5", 5},
        {"\t\n\v\f\r 7", 7},
        {"", 0},
        {"abc", 0},
        {"- 5", 0},
        {"0x10", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"99999999999999999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"-99999999999999999999999999999999", INT_MIN},
    };
    for (const Number& c : cases) EXPECT_EQ(net_atoi(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(net_atoi(nullptr), 0);
}

// The cases agree with one rule: a small y as the first character, or a nonzero leading number. So
// "1y" is true by its number, "0y" and " y" are false, and "true" is false for having neither.
TEST(ConfigValues, TruthRule) {
    const Number cases[] = {
        {"y", 1},    {"yes", 1}, {"2", 1}, {"-1", 1}, {"1y", 1}, {"Y", 0}, {"Yes", 0},
        {"true", 0}, {"no", 0},  {"0", 0}, {"", 0},   {"0y", 0}, {"n", 0}, {" y", 0},
    };
    for (const Number& c : cases) EXPECT_EQ(config_truth(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(config_truth(nullptr), 0);
}

// 0 is the answer for a refused port, so port 0 cannot be set. -65535 is a telling case because
// cutting it to sixteen bits would give port 1.
TEST(ConfigValues, PortsOutsideTheirRangeAreIgnored) {
    const Number cases[] = {
        {"5000", 5000}, {"1", 1},           {"65535", 65535}, {"0", 0},
        {"65536", 0},   {"-1", 0},          {"-65535", 0},    {"99999999999", 0},
        {"letters", 0}, {" 24785 ", 24785}, {"", 0},
    };
    for (const Number& c : cases) EXPECT_EQ(config_port(c.text), c.value) << '"' << c.text << '"';
}

// The number is read with saturation, taken as unsigned, rounded up to a power of two and capped.
// 1073741825 is 2^30 + 1, rounds up to 2^31 and is cut to 65536. -2147483647 is 2^31 + 1 when
// unsigned; no higher power fits in 32 bits, and the answer is 16. Text without a number counts as
// 0 and gives 1.
TEST(ConfigValues, QueueSizesArePowersOfTwoWithinTheCap) {
    struct Size {
        const char* text;
        std::uint32_t size;
    };
    const Size cases[] = {
        {"5", 8},
        {"16", 16},
        {"17", 32},
        {"0", 1},
        {"1", 1},
        {"2", 2},
        {"letters", 1},
        {"-3", 16},
        {"-1", 16},
        {"65536", 65536},
        {"65537", 65536},
        {"1073741825", 65536},
        {"2147483647", 65536},
        {"99999999999999999999", 65536},
        {"-2147483648", 65536},  // 2^31 as an unsigned number: a power of two, then capped
        {"-2147483647", 16},
    };
    for (const Size& c : cases) {
        EXPECT_EQ(config_queue_size(c.text), c.size) << '"' << c.text << '"';
    }
}

// ---- The loader: paths, results and the walk over the drivers.

class LoadConfig : public NetUp {
  protected:
    void SetUp() override {
        NetUp::SetUp();
        scratch_.emplace();
        ASSERT_EQ(Probe<0>::add(), 10);
        take_events();
    }
    void TearDown() override {
        scratch_.reset();
        NetUp::TearDown();
    }
    const Settings& seen() const { return Probe<0>::state.settings; }
    // Compares the whole list, so it holds after exactly one load of probe_file; a second load
    // appends another pair. A test that loads twice has to check it after the first.
    bool loaded() const { return Probe<0>::state.settings == Settings{{"key", "read"}}; }

    static constexpr const char* probe_file = "[probe0]\nkey=read\n";

  private:
    std::optional<ScratchDir> scratch_;
};

TEST_F(LoadConfig, NoFileInTheWorkingDirectory) {
    EXPECT_EQ(net_loadconfig(nullptr), 2);
    EXPECT_TRUE(take_events().empty());
}

TEST_F(LoadConfig, TheFileInTheWorkingDirectory) {
    write_file("net.cfg", probe_file);
    EXPECT_EQ(net_loadconfig(nullptr), 0);
    EXPECT_TRUE(loaded());
}

TEST_F(LoadConfig, AFileOfAnyName) {
    write_file("settings.txt", probe_file);
    EXPECT_EQ(net_loadconfig("settings.txt"), 0);
    EXPECT_TRUE(loaded());
}

TEST_F(LoadConfig, TheFileInAGivenDirectory) {
    std::filesystem::create_directory("conf");
    write_file("conf/net.cfg", probe_file);
    EXPECT_EQ(net_loadconfig("conf"), 0);
    EXPECT_TRUE(loaded());
    EXPECT_EQ(net_loadconfig("conf/"), 0);
}

// 1 means that the path itself leads nowhere, 2 that it is a directory without a net.cfg to read.
// In neither case is a driver asked, hence the empty log. The empty string is a path that does not
// exist, unlike null, which stands for the working directory.
TEST_F(LoadConfig, MissingPaths) {
    std::filesystem::create_directory("empty");
    EXPECT_EQ(net_loadconfig("does-not-exist"), 1);
    EXPECT_EQ(net_loadconfig("does-not-exist/net.cfg"), 1);
    EXPECT_EQ(net_loadconfig(""), 1);
    EXPECT_EQ(net_loadconfig("empty"), 2);
    EXPECT_TRUE(take_events().empty());
}

TEST_F(LoadConfig, ADirectoryNamedNetCfgIsNoFile) {
    std::filesystem::create_directory("net.cfg");
    EXPECT_EQ(net_loadconfig(nullptr), 2);
    EXPECT_EQ(net_loadconfig("."), 2);
    EXPECT_EQ(net_loadconfig("net.cfg"), 2);  // a directory without a net.cfg of its own
    EXPECT_TRUE(take_events().empty());
}

namespace {

// A relative directory path of exactly `length` characters, made on disk.
std::string make_dir_of_length(char fill, std::size_t length) {
    std::string path;
    std::size_t left = length;
    // Each part is 200 characters and a slash, since common file systems limit a single name to
    // 255. For 1,015 the loop runs five times, takes off 1,005 and leaves a last part of 10; the
    // condition keeps that part from being empty.
    while (left > 201) {
        path += std::string(200, fill) + "/";
        left -= 201;
    }
    path += std::string(left, fill);
    std::filesystem::create_directories(path);
    return path;
}

}  // namespace

TEST_F(LoadConfig, LongDirectoryPaths) {
    // The name "<path>/net.cfg" must fit 1,023 characters.
    const std::string fits = make_dir_of_length('d', 1023 - 8);
    const std::string too_long = make_dir_of_length('e', 1024 - 8);
    // The text "/net.cfg" is 8 characters long: 1,015 and 8 make 1,023, which fits, and one more
    // does not. The longer path gives 2 as if the directory had no file, although one was written
    // there.
    ASSERT_EQ(fits.size() + 8, 1023u);
    write_file(fits + "/net.cfg", probe_file);
    write_file(too_long + "/net.cfg", probe_file);

    EXPECT_EQ(net_loadconfig(too_long.c_str()), 2);
    EXPECT_TRUE(take_events().empty());
    EXPECT_EQ(net_loadconfig(fits.c_str()), 0);
    EXPECT_TRUE(loaded());

    // A file named by a long path is opened as it is.
    const std::string long_file = make_dir_of_length('f', 1100) + "/named.cfg";
    write_file(long_file, "[probe0]\nother=1\n");
    EXPECT_EQ(net_loadconfig(long_file.c_str()), 0);
    // The load of fits already added a pair, so only the last one belongs to this file. Its path
    // has 1,110 characters, which shows that the limit concerns the joined name alone.
    EXPECT_EQ(seen().back(), (std::pair<std::string, std::string>{"other", "1"}));
}

TEST_F(LoadConfig, EveryRegisteredDriverReadsConnsThenItsOwnSections) {
    ASSERT_EQ(Probe<1>::add(), 14);
    take_events();
    write_file("net.cfg", "");
    ASSERT_EQ(net_loadconfig(nullptr), 0);
    const std::vector<std::string> expected = {
        "conn:P0:conns", "load:P0", "conn:P0:probe0", "conn:P1:conns", "load:P1", "conn:P1:probe1",
    };
    EXPECT_EQ(take_events(), expected);
}

TEST_F(LoadConfig, ADriversOwnSectionOverridesConns) {
    ASSERT_EQ(Probe<1>::add(), 14);
    // The driver's own section stands first in the file, so 900 wins by the order in which
    // sections are read, "conns" before "probe0", and not by their place. P1 has no section and
    // keeps 200.
    write_file("net.cfg",
               "[probe0]\nconn_resend_rate=900\n"
               "[conns]\nconn_resend_rate=200\n");
    ASSERT_EQ(net_loadconfig(nullptr), 0);
    ASSERT_NE(Probe<0>::record.conn_config, nullptr);
    ASSERT_NE(Probe<1>::record.conn_config, nullptr);
    EXPECT_EQ(Probe<0>::record.conn_config->resend_interval, 900);
    EXPECT_EQ(Probe<1>::record.conn_config->resend_interval, 200);
}

TEST_F(LoadConfig, SettingsStickAcrossLoadsAndShutdowns) {
    write_file("first.cfg", "[conns]\nconn_resend_rate=300\n[probe0]\nport=5000\n");
    write_file("second.cfg", "[probe0]\nother=1\n");
    ASSERT_EQ(net_loadconfig("first.cfg"), 0);
    NetConnConfig* settings = Probe<0>::record.conn_config;
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->resend_interval, 300);
    EXPECT_EQ(Probe<0>::state.port, 5000);

    ASSERT_EQ(net_loadconfig("second.cfg"), 0);
    EXPECT_EQ(settings->resend_interval, 300);
    EXPECT_EQ(Probe<0>::state.port, 5000);

    ASSERT_EQ(net_shutdown(), 0);
    ASSERT_EQ(net_init(), 0);
    // The record is registered again without reset(), so its conn_config pointer survives and
    // load_conn_config() skips the defaults.
    ASSERT_EQ(Probe<0>::add(), 10);
    EXPECT_EQ(Probe<0>::record.conn_config, settings);
    ASSERT_EQ(net_loadconfig("second.cfg"), 0);
    EXPECT_EQ(Probe<0>::record.conn_config, settings);
    EXPECT_EQ(settings->resend_interval, 300);
    EXPECT_EQ(Probe<0>::state.port, 5000);
}

TEST_F(LoadConfig, HostileNumbersChangeNothingUnsafely) {
    write_file("net.cfg",
               "[probe0]\n"
               "port=99999999999999999999999999\n"
               "port=-24785\n"
               "port=65536\n"
               "queue=99999999999999999999\n");
    // None of the three ports is accepted: the first saturates to INT_MAX, and -24785 and 65536
    // are out of range, so port keeps its default. The queue number saturates too, rounds up to
    // 2^31 and is capped.
    ASSERT_EQ(net_loadconfig(nullptr), 0);
    EXPECT_EQ(Probe<0>::state.port, 24785);
    EXPECT_EQ(Probe<0>::state.queue_size, NET_MAX_QUEUE_SIZE);
}

struct Hostile {
    const char* what;
    std::string bytes;
    bool section_read;  // whether "[probe0]\nkey=read\n" after the junk is still read
};

std::ostream& operator<<(std::ostream& out, const Hostile& h) {
    return out << h.what;
}

namespace {

std::string junk(std::size_t size, bool with_ctrl_z) {
    // A fixed seed gives the same bytes in every run, as the C++ standard defines the output of
    // mt19937, so a failure can be repeated.
    std::mt19937 random(12345);
    std::string bytes;
    while (bytes.size() < size) {
        const char c = static_cast<char>(random() & 0xFF);
        // Ctrl-Z would end the reading before the section, so the case that expects it to be found
        // leaves this byte out.
        if (with_ctrl_z || c != '\x1A') bytes += c;
    }
    return bytes;
}

}  // namespace

class HostileConfig : public LoadConfig, public ::testing::WithParamInterface<Hostile> {};

TEST_P(HostileConfig, IsReadSafely) {
    const Hostile& h = GetParam();
    write_file("net.cfg", h.bytes + "\n[probe0]\nkey=read\n");
    EXPECT_EQ(net_loadconfig(nullptr), 0);
    if (h.section_read) {
        EXPECT_EQ(seen(), (Settings{{"key", "read"}}));
    } else {
        EXPECT_TRUE(seen().empty());
    }
}

// In HeadersWithoutEnd the text "probe0]" closes a line of 3,007 characters; it is skipped whole,
// and the proper header after it is found. The two cases with false hold a Ctrl-Z before the
// section.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileConfig,
    ::testing::Values(Hostile{"BinaryJunk", junk(65536, false), true},
                      Hostile{"BinaryJunkWithCtrlZ", "x\x1A" + junk(65536, true), false},
                      Hostile{"NulBytes", std::string(5000, '\0'), true},
                      Hostile{"NulLines", "\0\n\0\0=\0\n[\0]\n"s, true},
                      Hostile{"OneHugeLine", std::string(1 << 20, 'k'), true},
                      Hostile{"ManyEquals", std::string(100000, '='), true},
                      Hostile{"HeadersWithoutEnd", std::string(3000, '[') + "probe0]", true},
                      Hostile{"CarriageReturns", std::string(4000, '\r'), true},
                      Hostile{"OnlyCtrlZ", "\x1A", false}),
    [](const auto& info) { return info.param.what; });

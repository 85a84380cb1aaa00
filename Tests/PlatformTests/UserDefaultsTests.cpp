/*
 * Exercises a settings store kept in a JSON file, and its in-memory counterpart, through real
 * files in temporary folders. Most tests write through one FileUserDefaults and read back through
 * a second instance on the same path, so that the compared value has been to disk and not just in
 * the first object's memory. A file that cannot be used reads as empty settings, or as the last
 * known values if the instance had read it sound before. It is set aside under a new name by the
 * first write or by keepUnreadableAside, and keptBeside finds it there.
 */
#include "Platform/Linux/FileUserDefaults.h"
#include "TestPlatform.h"

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kestrove::platform;
using kestrove::testing::TempDir;

TEST(FileUserDefaults, KeepsTypedValuesAcrossInstances) {
    TempDir dir;
    // The test makes neither conf nor conf/Kestrove, so the first write has to create the parent
    // folders itself.
    auto file = dir / "conf/Kestrove/defaults.json";
    {
        // This instance is gone before the next one opens the file, so what is read below comes
        // from disk.
        FileUserDefaults defaults(file);
        // 255 shows that a byte above 127 survives the text form of the file.
        defaults.setData("grants", {1, 2, 255});
        defaults.setBool("notify", true);
        defaults.setString("name", "x");
    }
    FileUserDefaults reopened(file);
    EXPECT_EQ(reopened.data("grants"), (std::vector<std::uint8_t>{1, 2, 255}));
    EXPECT_EQ(reopened.boolean("notify"), true);
    EXPECT_EQ(reopened.string("name"), "x");
    // A value of another type reads as absent, never as a converted value.
    EXPECT_FALSE(reopened.data("name").has_value());
    EXPECT_FALSE(reopened.boolean("name").has_value());
    // The removal must reach the file within the call: the instance on the next line is new and
    // knows just what the disk holds.
    reopened.remove("grants");
    EXPECT_FALSE(FileUserDefaults(file).data("grants").has_value());

    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // st_mode also carries the file type, so the mask leaves the nine permission bits. 0600 lets
    // the owner alone read and write.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A name ending in .tmp must not be left over once a write is done.
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
}

namespace {
// The damaged files kept beside the settings file, by content.
std::vector<std::string> keptBeside(const std::filesystem::path& file) {
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        // For defaults.json the prefix is "defaults.json.damaged-". What follows it is left open,
        // so several kept files are all found, while the settings file itself does not match.
        if (entry.path().filename().string().starts_with(file.filename().string() + ".damaged-")) {
            std::ifstream in(entry.path(), std::ios::binary);
            kept.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    // directory_iterator promises no order, so the contents are sorted to compare the same way on
    // each run.
    std::sort(kept.begin(), kept.end());
    return kept;
}
} // namespace

TEST(FileUserDefaults, DamagedFileReadsAsEmptyAndIsKeptBesideBeforeTheFirstWrite) {
    // The second text is a complete object followed by one byte, which a parser that stops at the
    // closing brace would accept. The third is valid JSON whose top level is an array, so it has
    // no keys.
    const char* damaged[] = {
        R"({"grants":{"data":"AQI="},"onboarding":true)", // one byte short
        "{\"grants\":{\"data\":\"AQI=\"}}\x01",           // one stray byte
        "[1, 2]",                                         // not an object
    };
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        TempDir dir;
        auto file = dir / "defaults.json";
        std::ofstream(file, std::ios::binary) << text;
        FileUserDefaults defaults(file);
        EXPECT_FALSE(defaults.value("grants").has_value());
        EXPECT_TRUE(keptBeside(file).empty()) << "reading alone moves nothing";
        // The settings read as empty, so there is no such key to remove and nothing to save. This
        // call must not count as the first write.
        defaults.remove("grants");
        EXPECT_TRUE(keptBeside(file).empty()) << "removing from empty settings writes nothing";
        // The first real write: the damaged bytes go aside unchanged, then a new file with just
        // this key takes the path.
        defaults.setString("k", "v");
        EXPECT_EQ(keptBeside(file), std::vector<std::string>{text});
        EXPECT_EQ(FileUserDefaults(file).string("k"), "v");
        // Once set aside, later writes keep to the new file.
        defaults.setString("k2", "v2");
        EXPECT_EQ(keptBeside(file).size(), 1u);
        EXPECT_EQ(FileUserDefaults(file).string("k"), "v");
    }
    // An empty file holds nothing to keep.
    TempDir dir;
    auto file = dir / "defaults.json";
    // Opening for output creates the file, and with nothing written it stays at zero bytes.
    std::ofstream(file).flush();
    FileUserDefaults(file).setString("k", "v");
    EXPECT_TRUE(keptBeside(file).empty());
}

TEST(FileUserDefaults, NestingTooDeepToCopyIsDamageAndIsNeverStored) {
    TempDir dir;
    auto file = dir / "defaults.json";
    // nlohmann::json copies nested values by recursion, so each level costs stack. At 200000
    // levels a plain copy would overflow it, which is why depth has to be checked before a value
    // is copied.
    const std::size_t levels = 200000;
    // The closing brackets match the opening ones, so the text is well-formed JSON and its depth
    // is the one thing wrong with it.
    std::ofstream(file) << R"({"other":"kept?","deep":)" << std::string(levels, '[')
                        << std::string(levels, ']') << "}";
    FileUserDefaults defaults(file);
    EXPECT_FALSE(defaults.value("deep").has_value());
    EXPECT_FALSE(defaults.string("other").has_value()) << "a damaged file is empty settings as a whole";
    defaults.setString("k", "v");
    EXPECT_EQ(keptBeside(file).size(), 1u);
    EXPECT_EQ(FileUserDefaults(file).string("k"), "v");

    // Brackets inside strings are text, not nesting.
    defaults.setString("brackets", std::string(1000, '['));
    EXPECT_EQ(FileUserDefaults(file).string("brackets"), std::string(1000, '['));

    // Built from the outside in, without copying a deep value: each step appends an empty array
    // and moves into it. The result is 200001 levels deep, the outermost array plus one for each
    // step.
    nlohmann::json deep = nlohmann::json::array();
    nlohmann::json* inner = &deep;
    for (std::size_t i = 0; i < levels; ++i) {
        inner->push_back(nlohmann::json::array());
        // The pointer stays valid because nothing more is appended to the array that holds its
        // target.
        inner = &inner->back();
    }
    MemoryUserDefaults memory;
    // Both stores must refuse the value in the same way, so they are driven through their common
    // interface.
    for (UserDefaults* target : std::initializer_list<UserDefaults*>{&defaults, &memory}) {
        EXPECT_THROW(target->setValue("deep", deep), std::invalid_argument);
        EXPECT_FALSE(target->value("deep").has_value());
    }
    // The refused value must leave the file as the last good write made it.
    EXPECT_EQ(FileUserDefaults(file).string("k"), "v");

    // Exactly the permitted depth: the limit itself is still accepted.
    nlohmann::json shallow =
        nlohmann::json::parse(std::string(maxSettingsNesting, '[') + std::string(maxSettingsNesting, ']'));
    defaults.setValue("shallow", shallow);
    // In the file the value sits one level deeper, inside the settings object, so reading has to
    // leave room for that extra level or it would reject what was just written.
    EXPECT_EQ(FileUserDefaults(file).value("shallow"), shallow);
}

TEST(MemoryUserDefaults, DataValuesUseBase64Form) {
    MemoryUserDefaults defaults;
    defaults.setData("d", {'h', 'i'});
    // Two bytes are 16 bits, which base64 spreads over three characters, a, G and k, and fills up
    // to four with one equals sign.
    EXPECT_EQ(defaults.value("d"), (nlohmann::json{{"data", "aGk="}}));
    // setValue takes the object as it is. The asterisks are outside the base64 alphabet, so the
    // fault shows when the value is read as data, and it then counts as absent.
    defaults.setValue("bad", nlohmann::json{{"data", "***"}});
    EXPECT_FALSE(defaults.data("bad").has_value());
}

TEST(FileUserDefaults, ReadsComeFromMemoryUntilTheFileChanges) {
    TempDir dir;
    auto file = dir / "defaults.json";
    std::ofstream(file) << R"({"k":"1"})";
    FileUserDefaults defaults(file);
    EXPECT_EQ(defaults.string("k"), "1");

    // Rewritten in place to the same size and time: the file is not read again.
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    // Opening for both input and output keeps the existing file instead of truncating it, and the
    // new text is as long as the old, so the size stays the same.
    std::ofstream(file, std::ios::in | std::ios::out | std::ios::binary) << R"({"k":"2"})";
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    // The disk now holds "2". The old answer shows that an unchanged size and modification time
    // spare the read.
    EXPECT_EQ(defaults.string("k"), "1");

    // Changed on disk, by another writer or by hand, it is read again; so is one that went away.
    const timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec + 1, before.st_mtim.tv_nsec}};
    // The size is still the same, so a modification time one second later has to be enough to
    // cause a new read.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), later, 0), 0);
    EXPECT_EQ(defaults.string("k"), "2");
    FileUserDefaults(file).setString("k", "3");
    EXPECT_EQ(defaults.string("k"), "3");
    std::filesystem::remove(file);
    // A missing file means empty settings: the values in memory must not outlive it here, unlike
    // those of a file found damaged.
    EXPECT_FALSE(defaults.string("k").has_value());
    defaults.setString("k", "4");
    EXPECT_EQ(FileUserDefaults(file).string("k"), "4");
}

TEST(FileUserDefaults, UnreadableSettingsAreKeptAsideAtOnceWhenAskedAtStart) {
    // The padding alone is as long as the limit, so the text around it takes the whole over. It is
    // sound JSON, and size is the sole reason to refuse it.
    const std::string huge =
        R"({"k":"v","padding":")" + std::string(FileUserDefaults::sizeLimit, 'p') + "\"}";
    struct Case {
        const char* name;
        std::optional<std::string> text; // none: no file
        bool kept;
    } cases[] = {
        {"no file", std::nullopt, false},
        {"empty", "", false},
        {"sound", R"({"k":"v"})", false},
        {"cut short", R"({"k":"v")", true},
        {"not an object", "[1]", true},
        {"far larger than any settings", huge, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto file = dir / "defaults.json";
        // An empty text still creates a file, which makes "empty" a different case from "no file".
        if (c.text)
            std::ofstream(file, std::ios::binary) << *c.text;
        FileUserDefaults defaults(file);
        const auto kept = defaults.keepUnreadableAside();
        // Fatal on a mismatch, because the path is dereferenced below when one is expected.
        ASSERT_EQ(kept.has_value(), c.kept);
        if (c.kept) {
            // Kept beside before anything was written, byte for byte, where the answer says.
            EXPECT_EQ(keptBeside(file), std::vector<std::string>{*c.text});
            EXPECT_TRUE(std::filesystem::exists(*kept));
            EXPECT_EQ(std::filesystem::path(*kept).parent_path(), file.parent_path());
            EXPECT_FALSE(std::filesystem::exists(file));
            EXPECT_FALSE(defaults.string("k").has_value());
        } else {
            EXPECT_TRUE(keptBeside(file).empty());
            // Settings that can be read, or are empty, stay where they are, and asking must not
            // create a file that was not there.
            EXPECT_EQ(std::filesystem::exists(file), c.text.has_value());
        }
        // Asked again, nothing more happens; settings written afterwards stand on their own.
        EXPECT_FALSE(defaults.keepUnreadableAside().has_value());
        defaults.setString("n", "1");
        EXPECT_EQ(FileUserDefaults(file).string("n"), "1");
        EXPECT_EQ(keptBeside(file).size(), c.kept ? 1u : 0u);
    }
}

TEST(FileUserDefaults, DamageWhileRunningIsToldAndTheValuesStillKnownAreWrittenBack) {
    TempDir dir;
    auto file = dir / "defaults.json";
    FileUserDefaults defaults(file);
    std::vector<std::string> told;
    defaults.setDamageHandler([&](const std::string& kept) { told.push_back(kept); });
    defaults.setData("grants", {1, 2});
    defaults.setBool("collapsed", false);

    // One byte more, written by someone else while the program runs.
    std::string sound;
    {
        // The sound bytes are remembered so that the kept file can be compared exactly: these plus
        // the one added.
        std::ifstream in(file, std::ios::binary);
        sound.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream(file, std::ios::app | std::ios::binary) << 'x';
    EXPECT_EQ(defaults.data("grants"), (std::vector<std::uint8_t>{1, 2})) << "still known";
    EXPECT_TRUE(told.empty()) << "reading alone moves nothing";

    // This write has to do three things: move the damaged file aside, report where it went, and
    // save the known values along with the new one.
    defaults.setBool("collapsed", true);
    EXPECT_EQ(keptBeside(file), std::vector<std::string>{sound + "x"});
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(told[0]));
    // "grants" was not part of the last write, so finding it here shows that the whole set was
    // written back and not just the changed key.
    FileUserDefaults reread(file);
    EXPECT_EQ(reread.data("grants"), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(reread.boolean("collapsed"), true);

    // Later writes go on from the new file, told nothing more.
    defaults.setString("k", "v");
    EXPECT_EQ(told.size(), 1u);
    EXPECT_EQ(keptBeside(file).size(), 1u);
    EXPECT_EQ(FileUserDefaults(file).data("grants"), (std::vector<std::uint8_t>{1, 2}));
}

TEST(FileUserDefaults, AFifoAtThePathIsRefusedAtOnceAsDamage) {
    TempDir dir;
    auto file = dir / "defaults.json";
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    FileUserDefaults defaults(file);
    // Opening a FIFO for reading normally blocks until a writer comes. On its own thread such a
    // wait becomes a failure after ten seconds instead of a run that hangs.
    auto kept = std::async(std::launch::async, [&] { return defaults.keepUnreadableAside(); });
    // The give-up limit of a read that waits for a writer that never comes.
    if (kept.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Not fatal, since the reader must be released first: the destructor of a future from
        // std::async waits for its thread, so leaving here would hang.
        ADD_FAILURE() << "reading the settings waited on the FIFO";
        // Its reader sees the end once a writer has come and gone.
        ::close(::open(file.c_str(), O_WRONLY | O_NONBLOCK));
    }
    const auto where = kept.get();
    ASSERT_TRUE(where.has_value());
    EXPECT_FALSE(std::filesystem::exists(file));
    struct stat info {};
    ASSERT_EQ(::stat(where->c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "kept aside as it was";
    defaults.setString("k", "v");
    EXPECT_EQ(FileUserDefaults(file).string("k"), "v");
}

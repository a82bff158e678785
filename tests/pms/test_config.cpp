#include "core/pms/pms.h"
#include "core/site/site.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <utility>
#include <vector>

namespace {

// Sets or clears the PMS variables for one test and puts them back afterwards.
class PmsEnvironment {
public:
    PmsEnvironment()
    {
        for (const char* name : names)
            saved_.push_back(qgetenv(name));
        for (const char* name : names)
            qunsetenv(name);
    }
    ~PmsEnvironment()
    {
        for (std::size_t i = 0; i < std::size(names); ++i) {
            if (saved_[i].isNull())
                qunsetenv(names[i]);
            else
                qputenv(names[i], saved_[i]);
        }
    }

private:
    static constexpr const char* names[] = {"PMS_BASE_URL", "PMS_CA_FILE", "PMS_TIMEOUT_MS"};
    std::vector<QByteArray> saved_;
};

class PmsConfig : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        site = dir.filePath(QStringLiteral("keydesk.conf"));
        QFile f(site);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("# keydesk site settings\n"
                "pms_base_url = https://pms.example.com/newPms/makeCard/\n"
                "\n"
                "PMS_CA_FILE=certs/pms.pem\n"
                "pms_timeout_ms = 2500\n"
                "unknown = ignored\n");
    }

    PmsEnvironment environment;
    QTemporaryDir dir;
    QString site;
};

TEST_F(PmsConfig, SiteFileKeysWithCaPathBesideTheFile)
{
    const kd::pms::Config c = kd::pms::configFrom(site);
    EXPECT_EQ(c.baseUrl, QStringLiteral("https://pms.example.com/newPms/makeCard/"));
    EXPECT_EQ(c.caFile, QDir(dir.path()).absoluteFilePath(QStringLiteral("certs/pms.pem")));
    EXPECT_EQ(c.timeoutMs, 2500);
}

TEST_F(PmsConfig, EnvironmentWinsKeyByKey)
{
    qputenv("PMS_BASE_URL", "https://127.0.0.1:8443/newPms/makeCard/");
    qputenv("PMS_TIMEOUT_MS", "not a number");  // unusable: the file's value stays
    const kd::pms::Config c = kd::pms::configFrom(site);
    EXPECT_EQ(c.baseUrl, QStringLiteral("https://127.0.0.1:8443/newPms/makeCard/"));
    EXPECT_EQ(c.caFile, QDir(dir.path()).absoluteFilePath(QStringLiteral("certs/pms.pem")));
    EXPECT_EQ(c.timeoutMs, 2500);
}

TEST_F(PmsConfig, NoFileNoVariablesGivesNoAddressAndFiniteTimeout)
{
    const kd::pms::Config c = kd::pms::configFrom(dir.filePath(QStringLiteral("absent.conf")));
    EXPECT_TRUE(c.baseUrl.isEmpty());
    EXPECT_TRUE(c.caFile.isEmpty());
    EXPECT_EQ(c.timeoutMs, 15000);

    // Zero would mean "wait for ever"; an endless wait is cut to the longest one.
    for (const auto& [text, ms] : std::vector<std::pair<const char*, long>>{
             {"0", 15000}, {"-5", 15000}, {"soon", 15000}, {"9999999999999", kd::pms::kMaxTimeoutMs},
             {"120001", kd::pms::kMaxTimeoutMs}, {"30000", 30000}}) {
        qputenv("PMS_TIMEOUT_MS", text);
        EXPECT_EQ(kd::pms::configFrom(QString()).timeoutMs, ms) << text;
    }
}

} // namespace

// The desk's own keys in the site file: yes/no settings and the state folder.
namespace {

TEST(SiteKeys, YesNoTextsAndTheirFallback)
{
    const struct {
        const char* text;  // nullptr: the variable unset
        bool fallback;
        bool expected;
    } cases[] = {
        {"1", false, true}, {"yes", false, true}, {" ON ", false, true}, {"True", false, true},
        {"0", true, false}, {"no", true, false},  {"off", true, false},  {"FALSE", true, false},
        {"maybe", true, true}, {"maybe", false, false}, {"2", false, false},
    };
    const QByteArray saved = qgetenv("KEYDESK_TEST_FLAG");
    for (const auto& c : cases) {
        qputenv("KEYDESK_TEST_FLAG", c.text);
        EXPECT_EQ(kd::site::flag(QStringLiteral("keydesk_test_flag_never_in_a_site_file"), "KEYDESK_TEST_FLAG",
                                 c.fallback),
                  c.expected)
            << c.text;
    }
    qunsetenv("KEYDESK_TEST_FLAG");
    EXPECT_FALSE(kd::site::flag(QStringLiteral("keydesk_test_flag_never_in_a_site_file"), "KEYDESK_TEST_FLAG", false));
    if (!saved.isNull())
        qputenv("KEYDESK_TEST_FLAG", saved);
}

// The journal and the kept reports are on unless a desk says no.
TEST(SiteKeys, JournalAndKeptReportsAreOnUnlessTurnedOff)
{
    const struct {
        const char* variable;
        bool (*setting)();
    } keys[] = {{"KEYDESK_JOURNAL", &kd::site::journalOn}, {"KEYDESK_KEEP_REPORTS", &kd::site::keepReports}};
    for (const auto& k : keys) {
        const QByteArray saved = qgetenv(k.variable);
        qunsetenv(k.variable);
        if (kd::site::siteFile().isEmpty()) {
            EXPECT_TRUE(k.setting()) << k.variable;
        }
        qputenv(k.variable, "no");
        EXPECT_FALSE(k.setting()) << k.variable;
        qputenv(k.variable, "yes");
        EXPECT_TRUE(k.setting()) << k.variable;
        qunsetenv(k.variable);
        if (!saved.isNull())
            qputenv(k.variable, saved);
    }
}

TEST(SiteKeys, ValuesAreReadByKeyTheLastLineWinning)
{
    QTemporaryDir dir;
    const QString site = dir.filePath(QStringLiteral("keydesk.conf"));
    QFile f(site);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("; comment = no\nVerify_Written_Cards = 0\nverify_written_cards = 1\nstate_dir =   \n");
    f.close();
    EXPECT_EQ(kd::site::valueIn(site, QStringLiteral("verify_written_cards")), QStringLiteral("1"));
    EXPECT_EQ(kd::site::valueIn(site, QStringLiteral("state_dir")), QString());  // present, empty
    EXPECT_EQ(kd::site::valueIn(site, QStringLiteral("comment")), std::nullopt);
    EXPECT_EQ(kd::site::valueIn(dir.filePath(QStringLiteral("absent.conf")), QStringLiteral("state_dir")),
              std::nullopt);
}

TEST(SiteKeys, StateFolderFromTheVariableIsMadeAbsolute)
{
    const QByteArray saved = qgetenv("KEYDESK_STATE_DIR");
    qputenv("KEYDESK_STATE_DIR", "desk-state");
    EXPECT_EQ(kd::site::stateFolder(), QDir::current().absoluteFilePath(QStringLiteral("desk-state")));
    qunsetenv("KEYDESK_STATE_DIR");
    if (kd::site::siteFile().isEmpty()) {
        EXPECT_EQ(kd::site::stateFolder(), QDir::currentPath());
    }
    if (!saved.isNull())
        qputenv("KEYDESK_STATE_DIR", saved);
}

} // namespace

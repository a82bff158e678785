// The exchange against pms-sim over real TLS on 127.0.0.1, with a real
// hotel.ini in a temporary folder.

#include "core/pms/answer_size.h"
#include "core/pms/doorcard.h"
#include "core/pms/pms.h"
#include "core/settings/desk_settings.h"
#include "core/settings/profile.h"
#include "core/settings/settings.h"
#include "core/text/text.h"
#include "tests/support/pms_sim.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

namespace {

using kd::pms::Call;
using kd::pms::Request;
using kd::test::PmsSim;
using kd::text::utf8ToGbk;

const Request kDoorCard{Call::GetDoorCard, "H001", {}};

// What one request brought: taken or not, and the server's answer whatever
// its status.
struct Answer {
    bool ok = false;
    QByteArray text;
    int httpStatus = 0;  // 0: no answer came
    QString error;
};


const QByteArray initialIni = "[MAIN]\r\nhotel=H001\r\nDATEMAN=earlier answer\r\n";

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::string show(const QString& s)
{
    return s.toStdString();
}

class PmsExchange : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim = new PmsSim; }
    static void TearDownTestSuite()
    {
        delete sim;
        sim = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(sim->isRunning()) << show(sim->error());
        ASSERT_TRUE(sim->setMode(QStringLiteral("normal")));
        ASSERT_TRUE(sim->setCharset(QStringLiteral("utf-8")));
        ASSERT_TRUE(sim->setAnswer({}));
        sim->clearRequests();
        ASSERT_TRUE(dir.isValid());
        ini = dir.filePath(QStringLiteral("hotel.ini"));
        ASSERT_TRUE(resetIni());
        settings = std::make_unique<kd::IniSettings>(ini);
    }

    bool resetIni() const
    {
        QFile f(ini);
        return f.open(QIODevice::WriteOnly) && f.write(initialIni) == initialIni.size();
    }

    // The whole chain as a module wires it.
    Answer run(const kd::pms::Config& config, const Request& request = kDoorCard)
    {
        const auto client = kd::pms::makeClient(config);
        kd::DeskSettings desk(*settings);
        kd::pms::DatemanTrace trace(*client, desk, [this](const kd::Error& e) { traceFailures.push_back(e); });
        const kd::Result<kd::pms::Answer> answer = trace.ask(request);
        const kd::Result<QByteArray> r = kd::pms::takenBody(answer);
        Answer a;
        a.ok = r.ok();
        if (!r)
            a.error = QString::fromStdString(r.error().message);
        if (answer) {
            a.text = answer->body;
            a.httpStatus = answer->status.code;
        }
        return a;
    }
    std::vector<kd::Error> traceFailures;

    // DATEMAN as the file holds it (reading through the profile service would
    // trim the blanks at its ends).
    std::optional<QByteArray> dateman() const
    {
        for (QByteArray line : fileBytes(ini).split('\n')) {
            if (line.endsWith('\r'))
                line.chop(1);
            if (line.startsWith("DATEMAN="))
                return line.mid(8);
        }
        return std::nullopt;
    }

    // A failed step leaves hotel.ini exactly as it was and hands back no answer.
    void expectFailedWithoutTrace(const Answer& a, const QString& host) const
    {
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.httpStatus, 0);
        EXPECT_TRUE(a.text.isEmpty());
        EXPECT_TRUE(a.error.contains(host)) << show(a.error);
        EXPECT_EQ(fileBytes(ini), initialIni);
    }

    QString simHost() const { return QStringLiteral("127.0.0.1:%1").arg(sim->port()); }

    static PmsSim* sim;
    QTemporaryDir dir;
    QString ini;
    std::unique_ptr<kd::IniSettings> settings;
};

PmsSim* PmsExchange::sim = nullptr;

// --- what goes out ---------------------------------------------------------

// Each call as it goes out: one row a call.
struct KindCase {
    std::string name;
    Request request;
    QByteArray methodText;
    QByteArray target;
};

void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.name;
}

class PmsRequestKinds : public PmsExchange, public ::testing::WithParamInterface<KindCase> {};

TEST_P(PmsRequestKinds, RequestLineTwoFormHeadersAndEmptyBody)
{
    const KindCase& c = GetParam();
    const Answer a = run(sim->config(), c.request);
    ASSERT_TRUE(a.ok) << show(a.error);
    EXPECT_EQ(a.httpStatus, 200);

    const auto requests = sim->requests();
    ASSERT_EQ(requests.size(), 1u);
    const PmsSim::Request& r = requests.front();
    EXPECT_EQ(r.method, c.methodText);
    EXPECT_EQ(r.target, c.target);
    // Its name and whether it is a report (which the journal records) come with it.
    EXPECT_TRUE(r.target.startsWith("/newPms/makeCard/" + kd::pms::nameOf(c.request.call) + '?'));
    EXPECT_EQ(kd::pms::isReport(c.request.call), r.target.contains("&doorno="));
    EXPECT_EQ(r.version, "HTTP/1.1");
    EXPECT_EQ(r.bodyLength, 0);
    // Exactly one of each, spelled as the modules set them; nothing curl adds in their place.
    EXPECT_EQ(r.header("Content-Type"), std::vector<QByteArray>{"application/x-www-form-urlencoded"});
    EXPECT_EQ(r.header("Content-Length"), std::vector<QByteArray>{"0"});
    for (const auto& [name, value] : r.headers) {
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0) {
            EXPECT_EQ(name, "Content-type");
        }
    }
    EXPECT_TRUE(r.header("Expect").empty());
    EXPECT_TRUE(r.header("Transfer-Encoding").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PmsRequestKinds,
    ::testing::Values(KindCase{"getDoorCard", kDoorCard, "GET", "/newPms/makeCard/getDoorCard?hotelid=H001"},
                      KindCase{"saveRoomNo", {Call::SaveRoomNo, "H001", "0012030001   "}, "POST",
                               "/newPms/makeCard/saveRoomNo?id=H001&doorno=0012030001%20%20%20"},
                      KindCase{"readCard", {Call::ReadCard, "H001", "123456"}, "POST",
                               "/newPms/makeCard/readCard?hotelid=H001&doorno=123456"},
                      // A value the card did not yield goes out empty.
                      KindCase{"readCardEmptyDoor", {Call::ReadCard, "", ""}, "POST",
                               "/newPms/makeCard/readCard?hotelid=&doorno="}),
    [](const ::testing::TestParamInfo<KindCase>& p) { return p.param.name; });

struct EncodingCase {
    std::string name;
    QByteArray hotel;  // GBK
    QByteArray query;  // as it must go out
};

void PrintTo(const EncodingCase& c, std::ostream* os)
{
    *os << c.name;
}

class PmsPercentEncoding : public PmsExchange, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(PmsPercentEncoding, ValueCannotAddKeysOfItsOwn)
{
    const Answer a = run(sim->config(), {Call::ReadCard, GetParam().hotel, "12&x=1"});
    ASSERT_TRUE(a.ok) << show(a.error);
    const auto requests = sim->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().query, "hotelid=" + GetParam().query + "&doorno=12%26x%3D1");
}

INSTANTIATE_TEST_SUITE_P(
    HotelIds, PmsPercentEncoding,
    ::testing::Values(EncodingCase{"lettersAndDigits", "H001", "H001"},
                      EncodingCase{"unreservedMarks", "a-b.c_d~e", "a-b.c_d~e"},
                      EncodingCase{"blankIsPercent20", "H 001", "H%20001"},
                      EncodingCase{"separators", "a&b=c#d?e", "a%26b%3Dc%23d%3Fe"},
                      EncodingCase{"plusSlashPercent", "1+2/3%", "1%2B2%2F3%25"},
                      // GBK in, UTF-8 out: 酒店 is E9 85 92 E5 BA 97 in UTF-8.
                      EncodingCase{"chineseAsUtf8", utf8ToGbk("酒店 1"), "%E9%85%92%E5%BA%97%201"}),
    [](const ::testing::TestParamInfo<EncodingCase>& p) { return p.param.name; });

// --- what comes back and is kept -------------------------------------------

TEST_F(PmsExchange, DoorCardAnswerIsKeptAsGbkUnderDateman)
{
    // 49 bytes in GBK, where 张三 takes four.
    const QByteArray order = "    2张三        202403151200001203        A1203 ";
    for (const QString& charset : {QStringLiteral("utf-8"), QStringLiteral("gbk")}) {
        SCOPED_TRACE(show(charset));
        ASSERT_TRUE(resetIni());
        ASSERT_TRUE(sim->setCharset(charset));
        ASSERT_TRUE(sim->setAnswer(order));
        const Answer a = run(sim->config());
        ASSERT_TRUE(a.ok) << show(a.error);
        EXPECT_EQ(a.text, utf8ToGbk(order));
        EXPECT_EQ(dateman(), a.text);
        EXPECT_EQ(kd::profile::read(ini, "MAIN", "hotel", ""), "H001");

        const kd::pms::DoorCardOrder decoded = kd::pms::decodeDoorCard(a.text);
        EXPECT_EQ(decoded.room, "1203");
        EXPECT_EQ(decoded.nights, 2);
        EXPECT_EQ(decoded.leaveDate, "2024-03-15");
    }
}

// Characters whose second GBK byte is a backslash (淺 9C 5C, 乗 81 5C) and a
// JSON answer's \u escapes reach hotel.ini byte for byte.
TEST_F(PmsExchange, AnswerBytesAreKeptExactly)
{
    const QByteArray answer = "淺乗 {\"msg\":\"\\u6210\\u529f\",\"path\":\"C:\\\\pms\"}";
    for (const QString& charset : {QStringLiteral("utf-8"), QStringLiteral("gbk")}) {
        SCOPED_TRACE(show(charset));
        ASSERT_TRUE(resetIni());
        ASSERT_TRUE(sim->setCharset(charset));
        ASSERT_TRUE(sim->setAnswer(answer));
        const Answer a = run(sim->config());
        ASSERT_TRUE(a.ok) << show(a.error);
        ASSERT_TRUE(a.text.contains("\x9C\x5C\x81\x5C"));
        EXPECT_EQ(dateman(), a.text);
        EXPECT_EQ(kd::profile::read(ini, "MAIN", "DATEMAN", {}), a.text);
    }
}

TEST_F(PmsExchange, SampleOrderOfTheSimulatorDecodes)
{
    const Answer a = run(sim->config());
    ASSERT_TRUE(a.ok) << show(a.error);
    const kd::pms::DoorCardOrder order = kd::pms::decodeDoorCard(a.text);
    EXPECT_EQ(order.room, "1203");
    EXPECT_EQ(order.nights, 2);
    EXPECT_EQ(order.doorCode, "0012030001   ");
    EXPECT_TRUE(order.leaveOn.has_value()) << order.leaveDate.constData();
}

TEST_F(PmsExchange, EmptyAnswerIsWrittenAsEmptyValue)
{
    ASSERT_TRUE(sim->setMode(QStringLiteral("empty")));
    const Answer a = run(sim->config());
    ASSERT_TRUE(a.ok) << show(a.error);
    EXPECT_EQ(a.httpStatus, 200);
    EXPECT_TRUE(a.text.isEmpty());
    EXPECT_EQ(dateman(), QByteArray());  // the key is there, with nothing in it
}

TEST_F(PmsExchange, MultiLineAnswerStaysOneValue)
{
    const QByteArray answer = "第一行\r\n[MAIN]\nhotel=EVIL\nDATEMAN=forged\\n\n";
    ASSERT_TRUE(sim->setAnswer(answer));
    const Answer a = run(sim->config());
    ASSERT_TRUE(a.ok) << show(a.error);
    EXPECT_EQ(a.text, utf8ToGbk(answer));

    EXPECT_EQ(kd::profile::read(ini, "MAIN", "hotel", ""), "H001");
    EXPECT_EQ(dateman(), kd::profile::escapeValue(a.text));
    const QByteArray file = fileBytes(ini);
    EXPECT_EQ(file.count('\n'), initialIni.count('\n')) << file.constData();
    EXPECT_FALSE(file.contains("\nhotel=EVIL"));
}

// Only a 2xx status is an answer; any other is a failed exchange that names
// the status and the host (and where a redirect points, never followed), and
// the body is still kept under DATEMAN.
struct StatusCase {
    int status;
    QByteArray location;
};

void PrintTo(const StatusCase& c, std::ostream* os)
{
    *os << c.status;
}

class PmsStatus : public PmsExchange, public ::testing::WithParamInterface<StatusCase> {
protected:
    void TearDown() override { ASSERT_TRUE(sim->setStatus(0)); }
};

TEST_P(PmsStatus, OnlyTwoHundredsAreAnswers)
{
    const StatusCase& c = GetParam();
    ASSERT_TRUE(sim->setStatus(c.status, c.location));
    const Answer a = run(sim->config(), {Call::ReadCard, "H001", "123456"});
    EXPECT_EQ(a.httpStatus, c.status);
    EXPECT_EQ(dateman(), kd::profile::escapeValue(a.text));
    EXPECT_EQ(sim->requests().size(), 1u);  // a redirect is not followed
    if (c.status / 100 == 2) {
        EXPECT_TRUE(a.ok) << show(a.error);
        EXPECT_TRUE(a.error.isEmpty());
        return;
    }
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(a.error.contains(QString::number(c.status))) << show(a.error);
    EXPECT_TRUE(a.error.contains(simHost())) << show(a.error);
    if (!c.location.isEmpty()) {
        EXPECT_TRUE(a.error.contains(QStringLiteral("pms.moved.example"))) << show(a.error);
    }
}

INSTANTIATE_TEST_SUITE_P(Statuses, PmsStatus,
                         ::testing::Values(StatusCase{200, {}}, StatusCase{204, {}},
                                           StatusCase{301, "https://pms.moved.example/newPms/makeCard/"},
                                           StatusCase{302, "https://pms.moved.example:8443/login"},
                                           StatusCase{304, {}}, StatusCase{404, {}}, StatusCase{500, {}}),
                         [](const auto& p) { return std::to_string(p.param.status); });

TEST_F(PmsExchange, ErrorPageIsKeptUnderDateman)
{
    ASSERT_TRUE(sim->setMode(QStringLiteral("404")));
    const Answer a = run(sim->config());
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(a.text.contains("<h1>404 Not Found</h1>"));
    EXPECT_EQ(dateman(), kd::profile::escapeValue(a.text));
    EXPECT_TRUE(a.error.contains(QStringLiteral("（应答内容已保存在 hotel.ini）"))) << show(a.error);
}

// An answer larger than any order or report is refused, named by its size,
// and nothing of it is kept.
TEST_F(PmsExchange, OversizedAnswerIsRefusedAndNotKept)
{
    ASSERT_TRUE(sim->setAnswer(QByteArray(kd::pms::kMaxAnswerBytes + 1, 'x')));
    const Answer a = run(sim->config());
    ASSERT_TRUE(sim->setAnswer({}));
    expectFailedWithoutTrace(a, simHost());
    EXPECT_TRUE(a.error.contains(QStringLiteral("应答过大"))) << show(a.error);
    EXPECT_TRUE(a.error.contains(QString::number(kd::pms::kMaxAnswerBytes))) << show(a.error);
    // pms-sim announces its size: the message names it.
    EXPECT_TRUE(a.error.contains(QStringLiteral("%1 字节，").arg(kd::pms::kMaxAnswerBytes + 1))) << show(a.error);
    EXPECT_FALSE(a.error.contains(QStringLiteral("未声明大小"))) << show(a.error);
}

// An answer whose Content-Length headers disagree is refused whole: which of
// its bytes are the answer cannot be told. Two that agree are one size.
struct LengthCase {
    const char* name;
    QByteArray extra;  // the second Content-Length pms-sim sends
    bool taken;
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class PmsLength : public PmsExchange, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(PmsLength, ConflictingLengthsFailTheExchange)
{
    const LengthCase& c = GetParam();
    const QByteArray order = "ORDER-TEXT";  // 10 bytes
    ASSERT_TRUE(sim->setAnswer(order));
    ASSERT_TRUE(sim->setExtraLength(c.extra));
    const Answer a = run(sim->config());
    ASSERT_TRUE(sim->setExtraLength({}));
    ASSERT_TRUE(sim->setAnswer({}));
    if (c.taken) {
        EXPECT_TRUE(a.ok) << show(a.error);
        EXPECT_EQ(a.text, order);
        return;
    }
    expectFailedWithoutTrace(a, simHost());
    EXPECT_TRUE(a.error.contains(QStringLiteral("Content-Length 既是 %1 又是 10").arg(QString::fromLatin1(c.extra))))
        << show(a.error);
}

INSTANTIATE_TEST_SUITE_P(Lengths, PmsLength,
                         ::testing::Values(LengthCase{"the same size twice", "10", true},
                                           LengthCase{"a shorter size first", "3", false},
                                           LengthCase{"a longer size first", "4000", false},
                                           LengthCase{"none at all first", "0", false}),
                         [](const auto& p) { return std::to_string(p.index); });

// An oversized answer is named by what is known of it: the size it
// announced, else (sent in pieces, its size comes only at its end) how much
// had come when it was cut, and always the limit it passed - never a size of
// 0 it did not have. pms-sim always announces its size, hence the table.
struct OversizeCase {
    const char* name;
    qint64 announced;  // -1: not announced
    qint64 received;
    const char* says;  // besides the host and the limit
};

void PrintTo(const OversizeCase& c, std::ostream* os) { *os << c.name; }

class PmsOversize : public ::testing::TestWithParam<OversizeCase> {};

TEST_P(PmsOversize, NamesWhatIsKnownOfTheSize)
{
    const OversizeCase& c = GetParam();
    const QString text = kd::pms::oversizedAnswer(QStringLiteral("pms.example:8443"), c.announced, c.received,
                                                  kd::pms::kMaxAnswerBytes);
    EXPECT_TRUE(text.contains(QStringLiteral("pms.example:8443"))) << show(text);
    EXPECT_TRUE(text.contains(QStringLiteral("超过 1048576 字节的上限"))) << show(text);
    EXPECT_TRUE(text.contains(QString::fromUtf8(c.says))) << show(text);
    EXPECT_FALSE(text.contains(QStringLiteral(" 0 字节"))) << show(text);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PmsOversize,
    ::testing::Values(OversizeCase{"announced", 5000000, 0, "5000000 字节"},
                      OversizeCase{"announced, cut after part of it came", 5000000, 1065000, "（5000000 字节，超过"},
                      OversizeCase{"streamed, cut past the limit", -1, 1065000, "未声明大小，已收到 1065000 字节"},
                      OversizeCase{"streamed, cut before any of it came", -1, 0, "未声明大小，超过"},
                      OversizeCase{"streamed, cut by libcurl short of the limit", -1, 4096, "未声明大小，超过"}),
    [](const auto& p) { return std::to_string(p.index); });

// hotel.ini that cannot keep the answer: the module is told once, with the
// file and the reason, and still gets its answer.
TEST_F(PmsExchange, UnwritableTraceIsReportedAndTheAnswerStillArrives)
{
    ASSERT_TRUE(QFile::setPermissions(ini, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const Answer a = run(sim->config(), {Call::ReadCard, "H001", "123456"});
    EXPECT_TRUE(a.ok) << show(a.error);
    EXPECT_EQ(a.text, "OK");
    ASSERT_EQ(traceFailures.size(), 1u);
    EXPECT_NE(traceFailures[0].message.find(ini.toStdString()), std::string::npos) << traceFailures[0].message;
    EXPECT_EQ(fileBytes(ini), initialIni);
    // An error page that could not be kept is not said to be kept.
    ASSERT_TRUE(sim->setMode(QStringLiteral("404")));
    const Answer page = run(sim->config());
    EXPECT_FALSE(page.ok);
    EXPECT_EQ(page.httpStatus, 404);
    EXPECT_FALSE(page.error.contains(QStringLiteral("hotel.ini"))) << show(page.error);
    EXPECT_EQ(traceFailures.size(), 2u);
    EXPECT_EQ(fileBytes(ini), initialIni);
}

TEST_F(PmsExchange, SecondAnswerReplacesTheFirst)
{
    ASSERT_TRUE(run(sim->config()).ok);
    const Answer a = run(sim->config(), {Call::ReadCard, "H001", "123456"});
    ASSERT_TRUE(a.ok) << show(a.error);
    EXPECT_EQ(a.text, "OK");
    EXPECT_EQ(kd::profile::read(ini, "MAIN", "DATEMAN", "<missing>"), "OK");
}

// --- failed steps: nothing kept --------------------------------------------

TEST_F(PmsExchange, RefusedConnectionFailsWithoutCredentialInMessage)
{
    // A bound port that does not listen refuses connections, and stays ours meanwhile.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), len), 0);
    ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const int port = ntohs(addr.sin_port);

    const QString base = QStringLiteral("https://clerk:s3cret@127.0.0.1:%1/newPms/makeCard/").arg(port);
    const Answer a = run({base, sim->caFile(), 5000});
    ::close(s);
    expectFailedWithoutTrace(a, QStringLiteral("127.0.0.1:%1").arg(port));
    EXPECT_FALSE(a.error.contains(QStringLiteral("s3cret")));
    EXPECT_FALSE(a.error.contains(QStringLiteral("clerk")));
}

TEST_F(PmsExchange, UntrustedCertificateFails)
{
    PmsSim stranger;  // only for a certificate that is not the server's
    ASSERT_TRUE(stranger.isRunning()) << show(stranger.error());
    for (const QString& ca : {QString(), stranger.caFile()}) {
        SCOPED_TRACE(show(ca.isEmpty() ? QStringLiteral("system store only") : QStringLiteral("another CA")));
        const Answer a = run({sim->baseUrl(), ca});
        expectFailedWithoutTrace(a, simHost());
    }
    EXPECT_TRUE(sim->requests().empty());
}

TEST_F(PmsExchange, CertificateForAnotherHostNameFails)
{
    PmsSim elsewhere({QStringLiteral("--san"), QStringLiteral("DNS:pms.elsewhere.invalid")});
    ASSERT_TRUE(elsewhere.isRunning()) << show(elsewhere.error());
    const Answer a = run(elsewhere.config());
    expectFailedWithoutTrace(a, QStringLiteral("127.0.0.1:%1").arg(elsewhere.port()));
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(PmsExchange, StalledAnswerTimesOut)
{
    ASSERT_TRUE(sim->setMode(QStringLiteral("stall")));
    const Answer a = run(sim->config(400));
    ASSERT_TRUE(sim->setMode(QStringLiteral("normal")));  // let the held request go
    expectFailedWithoutTrace(a, simHost());
    EXPECT_TRUE(a.error.contains(QStringLiteral("超时"))) << show(a.error);
}

// --- refused before any request ----------------------------------------------

struct BadConfigCase {
    std::string name;
    QString base;  // %1 is the simulator's port
    bool ownCa;    // else a CA file that does not exist
};

void PrintTo(const BadConfigCase& c, std::ostream* os)
{
    *os << c.name;
}

class PmsUnusableConfig : public PmsExchange, public ::testing::WithParamInterface<BadConfigCase> {};

TEST_P(PmsUnusableConfig, RefusedBeforeAnyRequest)
{
    const QString base = GetParam().base.contains(QStringLiteral("%1")) ? GetParam().base.arg(sim->port())
                                                                        : GetParam().base;
    const QString ca = GetParam().ownCa ? sim->caFile() : dir.filePath(QStringLiteral("missing.pem"));
    const Answer a = run({base, ca});
    EXPECT_FALSE(a.ok);
    EXPECT_FALSE(a.error.isEmpty());
    EXPECT_EQ(a.httpStatus, 0);
    EXPECT_EQ(fileBytes(ini), initialIni);
    EXPECT_TRUE(sim->requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Configs, PmsUnusableConfig,
    ::testing::Values(BadConfigCase{"noAddress", QString(), true},
                      BadConfigCase{"plainHttp", QStringLiteral("http://127.0.0.1:%1/newPms/makeCard/"), true},
                      BadConfigCase{"otherScheme", QStringLiteral("ftp://127.0.0.1:%1/newPms/makeCard/"), true},
                      BadConfigCase{"relative", QStringLiteral("newPms/makeCard/"), true},
                      BadConfigCase{"noHost", QStringLiteral("https:///newPms/makeCard/"), true},
                      BadConfigCase{"withQuery", QStringLiteral("https://127.0.0.1:%1/newPms/makeCard/?a=1&"), true},
                      BadConfigCase{"missingCaFile", QStringLiteral("https://127.0.0.1:%1/newPms/makeCard/"), false}),
    [](const ::testing::TestParamInfo<BadConfigCase>& p) { return p.param.name; });

} // namespace

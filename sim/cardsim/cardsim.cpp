// cardsim: looks at and changes the virtual encoder desk the simulated
// encoder libraries share (see sim/README.md).

#include "sim/desk/desk.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace kd::sim;

// Goes to stdout with status 0 when help is asked for, and to stderr with status 2 when a command
// does not fit. The argument counts that run checks must agree with the forms listed here.
constexpr const char* kUsage =
    "usage: cardsim [command]\n"
    "  show                        print the desk (the default)\n"
    "  path                        print the desk file's path\n"
    "  lay                         lay a new blank card on the encoder\n"
    "  take                        take the card away\n"
    "  write DOOR IN OUT           lay a guest card as the lock encoder writes it\n"
    "                              (IN, OUT: \"yyyy-mm-dd hh:mm:ss\")\n"
    "  data TEXT                   lay a card holding the IC card data TEXT\n"
    "  port open|closed            open or close the IC encoder's port\n"
    "  fail FUNCTION VALUE [--once]  make FUNCTION (e.g. TP_MakeGuestCardEx,\n"
    "                              or Icdll.ReadData for one library only) return VALUE\n"
    "  clear [FUNCTION]            drop the scripted result of FUNCTION, or all\n"
    "  slow FUNCTION MS            FUNCTION takes MS milliseconds before it works\n"
    "                              (0: at once again)\n"
    "  corrupt door VALUE          the next guest card TP_MakeGuestCardEx writes\n"
    "                              gets door code VALUE, though it reports success\n"
    "  corrupt out TIME            the same with check-out TIME (\"yyyy-mm-dd hh:mm:ss\")\n"
    "  corrupt --clear             write the next guest card as given again\n"
    "  room TEXT                   set the lock's room\n"
    "  record INDEX TEXT           set the lock's record INDEX (1-210)\n"
    "  record INDEX --remove       remove it (reading that index then fails)\n"
    "  records clear               remove every lock record\n"
    "  reset [--keep-faults]       back to the default desk; with --keep-faults the\n"
    "                              results set with fail and corrupt stay armed\n";

// The whole text must be one number: "-1" gives -1, while "", "12x", " 5", "+5" and a value too
// large for 64 bits give nothing.
std::optional<std::int64_t> toNumber(std::string_view s)
{
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return v;
}

// Status 2 marks a command line that fits no form; failed returns 1 for a command that was
// understood but could not be carried out.
int usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

int failed(const std::string& why)
{
    std::fprintf(stderr, "cardsim: %s\n", why.c_str());
    return 1;
}

// Applies one change; a refusal from inside the change is reported as `why`.
int change(const std::function<bool(Desk&, std::string& why)>& fn)
{
    // Two kinds of failure are kept apart. update returns false when the desk could not be reached
    // or saved and fills error; a callback that returns false only skips the save, and update
    // still returns true, so a refusal shows only in why.
    std::string why, error;
    const bool ok = update([&](Desk& d) { return fn(d, why); }, &error);
    if (!ok)
        return failed(error);
    if (!why.empty())
        return failed(why);
    return 0;
}

// None yields an empty text, which change would take for success, so a caller compares with None
// before storing the text.
const char* problemText(WriteProblem p)
{
    switch (p) {
    case WriteProblem::NoDoorCode: return "the door code is empty";
    case WriteProblem::BadInTime: return "IN is not \"yyyy-mm-dd hh:mm:ss\"";
    case WriteProblem::BadOutTime: return "OUT is not \"yyyy-mm-dd hh:mm:ss\"";
    case WriteProblem::OutNotAfterIn: return "OUT is not after IN";
    case WriteProblem::NoCard: return "no card on the encoder";
    case WriteProblem::None: break;
    }
    return "";
}

// Each branch matches the command word together with its argument count. A known word with the
// wrong count therefore falls through to usage at the end. The callbacks may capture locals by
// reference because change runs them before it returns.
int run(const std::vector<std::string_view>& a)
{
    const std::string_view cmd = a.empty() ? "show" : a[0];
    const std::size_t n = a.size();

    if (cmd == "show" && n <= 1) {
        std::string error;
        const auto desk = read(&error);
        if (!desk)
            return failed(error);
        // The path line starts with '#', which parse skips, so the printed text still has the form
        // of a desk file.
        std::printf("# desk file: %s\n%s", deskFile().string().c_str(), serialize(*desk).c_str());
        return 0;
    }
    if (cmd == "path" && n == 1) {
        const auto file = deskFile();
        if (file.empty())
            return failed("no desk folder: set CARD_SIM_DIR or HOME");
        std::printf("%s\n", file.string().c_str());
        return 0;
    }
    if (cmd == "lay" && n == 1)
        return change([](Desk& d, std::string&) {
            layBlankCard(d);
            return true;
        });
    if (cmd == "take" && n == 1)
        return change([](Desk& d, std::string&) {
            d.card = Card{};
            return true;
        });
    if (cmd == "write" && n == 4)
        return change([&a](Desk& d, std::string& why) {
            // Works on a copy, so a refused write leaves the present card and the number counter
            // alone. The blank laid first is needed because writeGuestCard refuses an empty
            // encoder. Both steps draw a number: with the counter at 10000003 the written card
            // carries 10000004 and the counter ends at 10000005.
            Desk next = d;
            layBlankCard(next);
            // writeGuestCard rather than makeGuestCard, so an armed corruption is neither applied
            // to this card nor used up by it.
            const auto problem = writeGuestCard(next, a[1], a[2], a[3], 0);
            if (problem != WriteProblem::None) {
                why = problemText(problem);
                return false;
            }
            d = next;
            return true;
        });
    if (cmd == "data" && n == 2)
        return change([&a](Desk& d, std::string& why) {
            if (a[1].empty()) {
                why = "TEXT is empty";
                return false;
            }
            layBlankCard(d);
            d.card.state = CardState::Written;
            // TEXT is stored unchecked, and the card's door and times stay empty. The layout
            // matters only to whoever reads the card: "KD01008208" gives the read module door
            // number 008208, from bytes 5 to 10 counted from 1.
            d.card.data = std::string(a[1]);
            return true;
        });
    if (cmd == "port" && n == 2 && (a[1] == "open" || a[1] == "closed"))
        return change([&a](Desk& d, std::string&) {
            d.portOpen = a[1] == "open";
            return true;
        });
    if (cmd == "fail" && (n == 3 || (n == 4 && a[3] == "--once"))) {
        const auto value = toNumber(a[2]);
        // The name becomes part of a key in desk.ini. parse cuts a line at its first '=' and trims
        // the key, so a name with such characters might not come back as it was given.
        if (!value || a[1].empty() || a[1].find_first_of("= \t") != std::string_view::npos)
            return usage();
        return change([&](Desk& d, std::string&) {
            // Replaces an earlier result for the same name. With four arguments the last is known
            // to be --once from the check above.
            d.scripts[std::string(a[1])] = Script{*value, n == 4};
            return true;
        });
    }
    if (cmd == "slow" && n == 3) {
        const auto ms = toNumber(a[2]);
        // The upper limit of 600000, ten minutes, also ensures that the cast to int below cannot
        // overflow.
        if (!ms || *ms < 0 || *ms > 600000 || a[1].empty() || a[1].find_first_of("= \t") != std::string_view::npos)
            return usage();
        return change([&](Desk& d, std::string&) {
            // Zero removes the entry instead of storing it, in line with parse, which ignores
            // delays that are not above zero.
            if (*ms == 0)
                d.slow.erase(std::string(a[1]));
            else
                d.slow[std::string(a[1])] = static_cast<int>(*ms);
            return true;
        });
    }
    if (cmd == "clear" && n <= 2)
        return change([&](Desk& d, std::string&) {
            // The command word itself counts, so 1 means no FUNCTION was given. The name must
            // match the key exactly: clearing ReadData leaves a script for Icdll.ReadData in
            // place. Delays and corruptions are not touched.
            if (n == 1)
                d.scripts.clear();
            else
                d.scripts.erase(std::string(a[1]));
            return true;
        });
    if (cmd == "corrupt" && n == 3 && (a[1] == "door" || a[1] == "out")) {
        const bool door = a[1] == "door";
        // An empty text means that no corruption is armed, so a door code that trims to nothing is
        // refused instead of silently arming nothing.
        const std::string value(door ? trimDoorCode(a[2]) : a[2]);
        if (door && value.empty())
            return failed("the door code is empty");
        if (!door && !isCardTime(value))
            return failed("TIME is not \"yyyy-mm-dd hh:mm:ss\"");
        return change([&](Desk& d, std::string&) {
            (door ? d.corruptDoor : d.corruptOut) = value;
            return true;
        });
    }
    if (cmd == "corrupt" && n == 2 && a[1] == "--clear")
        return change([](Desk& d, std::string&) {
            d.corruptDoor.clear();
            d.corruptOut.clear();
            return true;
        });
    if (cmd == "room" && n == 2)
        return change([&a](Desk& d, std::string&) {
            d.lockRoom = std::string(a[1]);
            return true;
        });
    if (cmd == "record" && n == 3) {
        const auto index = toNumber(a[1]);
        if (!index || *index < 1 || *index > 210)
            return failed("INDEX must be 1 to 210");
        return change([&](Desk& d, std::string&) {
            // The word --remove can therefore not be stored as a record's text. Removing an index
            // that has no record changes nothing and still succeeds.
            if (a[2] == "--remove")
                d.records.erase(static_cast<int>(*index));
            else
                d.records[static_cast<int>(*index)] = std::string(a[2]);
            return true;
        });
    }
    if (cmd == "records" && n == 2 && a[1] == "clear")
        return change([](Desk& d, std::string&) {
            d.records.clear();
            return true;
        });
    if (cmd == "reset" && (n == 1 || (n == 2 && a[1] == "--keep-faults"))) {
        const bool keepFaults = n == 2;
        return change([keepFaults](Desk& d, std::string&) {
            // Everything not copied back below returns to its default, including the card on the
            // encoder, the lock's records and the card number counter, so card numbers start over.
            Desk next = defaultDesk();
            // A trainee arms a fault for the next card, then starts the demo
            // again: starting over must not disarm it.
            if (keepFaults) {
                next.scripts = d.scripts;
                next.slow = d.slow;
                next.corruptDoor = d.corruptDoor;
                next.corruptOut = d.corruptOut;
            }
            d = next;
            return true;
        });
    }
    return usage();
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    if (!args.empty() && (args[0] == "-h" || args[0] == "--help" || args[0] == "help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    return run(args);
}

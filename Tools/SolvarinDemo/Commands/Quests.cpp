// `SolvarinDemo quests`: a script run against the project's quests.
#include "SolvarinDemo/DemoCommands.h"
#include "SolvarinDemo/DemoArguments.h"
#include "SolvarinDemo/DemoSession.h"
#include "Core/Files/AtomicFile.h"
#include "Gameplay/Quests/QuestSystem.h"
#include "Modules/Host/ModuleHost.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Solvarin;

namespace SolvarinDemo::QuestsCommand {

namespace {

// Splits a script line at runs of spaces and tabs.
std::vector<std::string> scriptWords(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    // Quotes have no special meaning, so a path with a space splits: `save my file` gives three
    // words and is refused as a bad line. A trailing carriage return counts as whitespace and is
    // dropped.
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

constexpr const char* kQuestsUsage = "usage: SolvarinDemo quests <project folder> <script>\n"
                                     "script lines: pos <x> <y> <z> | emit <event> <target> <count> | start <id>"
                                     " | save <file> | restore <file>\n";

// One script line applied to the quests; false when the line is not one of the script's forms.
bool runQuestLine(Solvarin::QuestSystem& quests, const std::vector<std::string>& words, std::string& failure)
{
    // Needs at least one word; `run` skips blank lines before calling.
    const std::string& verb = words[0];
    if (verb == "pos" && words.size() == 4) {
        float p[3];
        for (int i = 0; i < 3; ++i) {
            // Returns before the position is passed on, so a bad coordinate never moves the player
            // part of the way.
            if (!parseFloat(words[1 + i].c_str(), p[i]))
                return false;
        }
        quests.updatePlayerPosition(p[0], p[1], p[2]);
        return true;
    }
    if (verb == "emit" && words.size() == 4) {
        char* end = nullptr;
        // strtoll sets errno on overflow but never clears it, so a stale ERANGE would refuse a
        // good count.
        errno = 0;
        const long long count = std::strtoll(words[3].c_str(), &end, 10);
        // The whole word must be a number in int32 range: `12x` stops at the x, and 3000000000
        // fits a long long but not the cast below.
        if (!end || *end != '\0' || errno == ERANGE || count < INT32_MIN || count > INT32_MAX)
            return false;
        quests.emit(words[1], words[2], static_cast<int32_t>(count));
        return true;
    }
    if (verb == "start" && words.size() == 2) {
        quests.startQuest(words[1]);
        return true;
    }
    if (verb == "save" && words.size() == 2) {
        // A failed write still returns true: the line was well formed, so `run` ends with status 1
        // and no usage text, not 2.
        if (!Solvarin::AtomicFile::write(words[1], quests.serializeState()))
            failure = "cannot write " + words[1];
        return true;
    }
    if (verb == "restore" && words.size() == 2) {
        std::ifstream in(words[1], std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        // A file that did not open leaves `in` failed, so `restoreState` is not called and the
        // quests are not handed an empty text.
        if (!in || !quests.restoreState(text.str()))
            failure = "cannot restore " + words[1];
        return true;
    }
    return false;
}

} // namespace

const char* const kUsage = kQuestsUsage;

// `quests <project> <script>`: opens the project (which loads its quests) and runs the script against
// them, printing the notifications consumed and the HUD state after every line.
int run(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs(kQuestsUsage, stderr);
        return 2;
    }
    std::ifstream script(argv[3]);
    if (!script) {
        std::fprintf(stderr, "SolvarinDemo: cannot read %s\n", argv[3]);
        return 2;
    }
    // Declared before the project is opened, so it is destroyed only after `closeDemoProject` has
    // run.
    Solvarin::ModuleHost::ExecutionScope scope;
    if (!openDemoProject(argv[2]))
        return 1;
    auto& quests = Solvarin::QuestSystem::getInstance();
    int status = 0;
    int number = 0;
    for (std::string line; status == 0 && std::getline(script, line);) {
        // Counted before blank and comment lines are skipped, so the number in an error matches
        // the script file.
        ++number;
        const std::vector<std::string> words = scriptWords(line);
        if (words.empty() || words[0][0] == '#')
            continue;
        std::string failure;
        if (!runQuestLine(quests, words, failure)) {
            std::fprintf(stderr, "SolvarinDemo: bad script line %d: %s\n", number, line.c_str());
            std::fputs(kQuestsUsage, stderr);
            status = 2;
            break;
        }
        if (!failure.empty()) {
            std::fprintf(stderr, "SolvarinDemo: %s\n", failure.c_str());
            status = 1;
            break;
        }
        // Drains the queue, so what this line raised prints before its HUD line. A line that
        // failed has already left the loop and prints neither.
        for (Solvarin::QuestNotification note; quests.consumeNotification(note);)
            std::printf("notify %s '%s'\n", note.heading.c_str(), note.text.c_str());
        const Solvarin::QuestHUDState hud = quests.getHUDState();
        std::string locations;
        for (const std::string& id : hud.mapLocations)
            locations += (locations.empty() ? "" : ",") + id;
        std::printf("hud %s '%s' %d/%d [%s]\n", hud.active ? hud.questId.c_str() : "-", hud.objectiveTitle.c_str(),
            hud.progress, hud.requiredCount, locations.c_str());
        // Flushed per line so that redirected output stays in order with later messages on stderr.
        std::fflush(stdout);
    }
    // Script errors break out of the loop instead of returning, so the project is closed on those
    // paths too.
    closeDemoProject();
    return status;
}

} // namespace SolvarinDemo::QuestsCommand

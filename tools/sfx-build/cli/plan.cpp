// plan.cpp -- the command line judged into a Plan, and the request made of it.
#include "cli/plan.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "archive/disk_set_names.h"
#include "format/run_command_rule.h"
#include "input/exclude_pattern.h"
#include "pe/folder_setting.h"
#include "system/host_os.h"

namespace fs = std::filesystem;

namespace sfxbuild {

// True only when the path text is exactly kBuiltInStub and the host also supplies a built-in stub;
// the size the host reports is not needed here and is discarded.
bool StubIsBuiltIn(const std::string& stub) {
    size_t size = 0;
    return stub == kBuiltInStub && HostBuiltInStub(size) != nullptr;
}

// On a failed conversion the refusal is "what" followed by the converter's own problem text. When
// the problem concerns the code page and the text is secret, that text is replaced by one naming
// only the code page number, so the message never echoes the character. The --codepage hint is
// added to every code-page problem, secret or not.
std::string InCodePage(NameConverter& converter, const std::string& text, const std::string& what, bool secret) {
    std::string converted, problem;
    if (!converter.Convert(text, converted, problem)) {
        bool codePage = problem.find("code page") != std::string::npos;
        if (secret && codePage)
            problem = "holds a character that code page " + std::to_string(converter.codePage()) + " cannot hold";
        throw BuildError(what + " " + problem + (codePage ? " (--codepage chooses another)" : ""));
    }
    return converted;
}

// Bytes 0x20 to 0x7E pass through unchanged and every other byte becomes four characters: a tab
// (0x09) turns into "\x09" and the byte 0xE9 into "\xE9", in uppercase hex.
std::string Escaped(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            // "\xFF" is four characters plus the terminating NUL, so eight bytes always hold one
            // escape.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

namespace {

// A refusal of what was typed (a value, a text too long for the program):
// a mistake on the command line, whatever part of the builder found it.
template <typename Judge>
void AsTyped(Judge judge) {
    // Only a BuildError is turned into a UsageError, with its text unchanged; any other exception
    // passes through untouched.
    try {
        judge();
    } catch (const BuildError& e) {
        throw UsageError{e.what()};
    }
}

// The typed texts in the program's code page, each within what the program
// keeps.
void PlanTexts(const Options& o, Plan& plan) {
    // One converter for all the texts and the password, so each is judged against the same
    // o.codePage.
    NameConverter converter(o.codePage);
    plan.texts.folder = InCodePage(converter, o.settings.folder, "--folder");
    plan.texts.intro = InCodePage(converter, o.settings.intro, "--intro");
    plan.texts.title = InCodePage(converter, o.settings.title, "--title");
    plan.texts.about = InCodePage(converter, o.settings.about, "--about");
    plan.texts.command = InCodePage(converter, o.settings.command, "--run");
    // Counted as the program keeps it: in the code page, not in UTF-8.
    if (plan.texts.command.size() > kMaxCommand)
        throw BuildError("the command (--run) is " + std::to_string(plan.texts.command.size()) +
                         " characters long; the program keeps at most " + std::to_string(kMaxCommand));
    // Checked only when the run-command flag is set. A NUL inside the converted text would cut off
    // what RunCommandSplit sees through c_str(), so it is refused before the split is tried.
    RunCommandParts parts;
    if ((o.flags & SFXF_RUN_COMMAND) &&
        (plan.texts.command.find('\0') != std::string::npos || !RunCommandSplit(plan.texts.command.c_str(), &parts)))
        throw BuildError("the command (--run) names no program");
    // Without --info the text is built from the typed options; MakeRequest may build it again once
    // the input has added flags.
    if (o.haveInfo) {
        plan.texts.info = InCodePage(converter, o.settings.info, "--info");
    } else {
        plan.texts.info = InCodePage(converter, DefaultInfo(o), "the info text");
    }
    bool expands = false;
    // JudgeFolderSetting is given both the converted folder and the typed UTF-8 one; it returns
    // the description kept in unzipsInto and reports through expands whether the record needs
    // SFXF_FOLDER_EXPAND.
    plan.unzipsInto = JudgeFolderSetting(plan.texts.folder, o.codePage, o.settings.folder, o.flags, &expands);
    if (expands) plan.flags |= SFXF_FOLDER_EXPAND;
    // The flag true makes a conversion refusal name only the code page, never the character. With
    // no password the field stays empty, so the length check below passes.
    if (o.havePassword) plan.password = InCodePage(converter, o.password, "the password", true);
    if (plan.password.size() > kMaxPassword)
        throw BuildError("the password is " + std::to_string(plan.password.size()) +
                         " characters long; the program's prompt takes at most " + std::to_string(kMaxPassword) +
                         ", so it could never be typed in full");
    // The block is built only so that its limits are checked; the result is thrown away, and any
    // BuildError it raises reaches the caller as a UsageError through AsTyped.
    MakeSettingsBlock(plan.texts);  // every text within its limit, and all of them together
}

}  // namespace

// The checks run in a fixed order: first the combinations of options, then the positional count,
// then checks that look at the file system, then the typed texts, and last the stub. Every refusal
// up to the texts is a UsageError; a missing stub is a BuildError.
Plan MakePlan(const Options& o, const std::string& defaultStub) {
    if (o.segmentsExe && o.span == 0) throw UsageError{"--segments-exe goes with --span"};
    // The message names --temp whenever the temporary flag is among those set, and --wait
    // otherwise.
    if ((o.flags & (SFXF_RUN_WAIT | SFXF_RUN_TEMP)) && !(o.flags & SFXF_RUN_COMMAND))
        throw UsageError{std::string(o.flags & SFXF_RUN_TEMP ? "--temp" : "--wait") + " goes with --run COMMAND"};
    if ((o.flags & SFXF_RUN_HIDDEN) && !(o.flags & SFXF_RUN_COMMAND))
        throw UsageError{"--run-hidden goes with --run COMMAND"};
    // The temporary mode makes a folder of its own and never reads --folder.
    if ((o.flags & SFXF_RUN_TEMP) &&
        std::any_of(o.given.begin(), o.given.end(), [](const auto& g) { return g.first == "--folder"; }))
        throw UsageError{"--temp unzips into a fresh folder of its own; leave out --folder"};
    // Exactly two positional arguments: the input first, then the output.
    if (o.positional.size() != 2) throw UsageError{"give one INPUT and one OUTPUT.exe"};
    Plan plan;
    plan.input = o.positional[0];
    plan.output = o.positional[1];
    std::error_code error;
    // All file-system queries share one error_code. A failed is_directory answers false, so the
    // input is then treated as a .zip.
    plan.folderInput = fs::is_directory(HostPath(plan.input), error);
    // equivalent is asked only when the output already exists; with an error_code, a failed
    // comparison counts as "not the same file".
    if (fs::exists(HostPath(plan.output), error) && fs::equivalent(HostPath(plan.input), HostPath(plan.output), error))
        throw UsageError{"the output would overwrite the input"};
    // When the stub CRC is on, the fault must be the skip-headers flag, so that option is named;
    // otherwise --no-stub-crc is.
    if (o.span != 0 && (!o.stubCrc || (o.flags & SFXF_CRC_SKIP_HEADERS)))
        throw UsageError{std::string(o.stubCrc ? "--skip-headers" : "--no-stub-crc") +
                         " does not go with --span: a disk set keeps its whole self-test (a disk set cannot be "
                         "signed, and its self-test is what refuses a signed one)"};
    if (o.span != 0) {
        // Building a set first clears the set's folders of an earlier build.
        DiskSetNames names = NamesForOutput(plan.output);
        fs::path inputAt = fs::weakly_canonical(HostPath(plan.input), error);
        // Disk folders are tried from 1 upward and the loop stops at the first number with no
        // folder. For output out/app.exe the folders are out/app-disk1, out/app-disk2 and so on,
        // and an input at out/app-disk1/src is refused.
        for (unsigned disk = 1; fs::is_directory(HostPath(names.DiskFolder(disk)), error); ++disk) {
            fs::path folder = fs::weakly_canonical(HostPath(names.DiskFolder(disk)), error);
            // Each ancestor of the input is compared, from the input itself up to the root; the
            // root is reached when a path is its own parent.
            for (fs::path p = inputAt; !p.empty() && p != p.parent_path(); p = p.parent_path())
                if (p == folder)
                    throw UsageError{"the input lies in " + names.DiskFolder(disk) + ", which the set replaces"};
        }
    }
    if (o.havePassword) {
        if (!plan.folderInput)
            throw UsageError{"--password encrypts a folder as it is zipped; a .zip input is taken as it is"};
        // An empty password is refused here; MakeRequest never sees it.
        if (o.password.empty()) throw UsageError{"the password is empty"};
    }
    if (!plan.folderInput && (o.haveLevel || o.followLinks))
        throw UsageError{std::string(o.haveLevel ? "--level" : "--follow-links") +
                         " goes with a folder INPUT; a .zip input is taken as it is"};
    // The exclude list is built only so that its patterns are judged; the object is discarded.
    AsTyped([&] { ExcludeList patterns(o.exclude); });
    // For a set, the name is the stem plus ".EXE": "dist/tool.exe" gives "tool.EXE". Otherwise it
    // is the output's own file name.
    plan.programName =
        o.span != 0 ? NamesForOutput(plan.output).ProgramName() : HostPathText(HostPath(plan.output).filename());
    if (!IsUtf8(plan.programName))
        throw UsageError{"the output's name \"" + Escaped(plan.programName) +
                         "\" is not UTF-8 text; the file's Properties show it as its original name: rename it"};
    // The texts are judged only after every combination check has passed, and their refusals count
    // as command-line mistakes.
    AsTyped([&] { PlanTexts(o, plan); });
    plan.stubPath = o.stub.empty() ? defaultStub : o.stub;
    // The built-in stub skips the file check. Any other path must name a regular file, or this
    // BuildError ends the plan.
    if (!StubIsBuiltIn(plan.stubPath) && !fs::is_regular_file(HostPath(plan.stubPath), error))
        throw BuildError("no stub at " + plan.stubPath + " (build the program first, or give --stub FILE)");
    return plan;
}

// The request for the program part, as planned.
Bytes LoadStub(const Plan& plan) {
    size_t builtInSize = 0;
    // The built-in bytes are copied into a new buffer; any other stub is read whole from its path.
    const uint8_t* builtIn = StubIsBuiltIn(plan.stubPath) ? HostBuiltInStub(builtInSize) : nullptr;
    return builtIn ? Bytes(builtIn, builtIn + builtInSize) : ReadWholeFile(plan.stubPath);
}

BuildRequest MakeRequest(const Options& o, const Plan& plan, Bytes stub, uint32_t inputFlags) {
    BuildRequest request;
    request.stub = std::move(stub);
    // The flags are the union of the typed options, the plan's folder flag and whatever the input
    // contributed.
    request.flags = o.flags | plan.flags | inputFlags;
    request.stubCrc = o.stubCrc;
    request.codePage = o.codePage;
    request.settings = plan.texts;
    // The info text lists the options in effect: the plan's lists those
    // typed, and is made again only when the input added a flag to them.
    if (!o.haveInfo && request.flags != (o.flags | plan.flags)) {
        // Rebuilt only when the input added a flag and no --info was typed. For example, an input
        // with encrypted entries sets a flag absent from o.flags, so the info text is made again
        // from a copy of the options carrying the effective flags. A typed --info is always kept
        // as typed.
        Options effective = o;
        effective.flags = request.flags;
        NameConverter converter(o.codePage);
        request.settings.info = InCodePage(converter, DefaultInfo(effective), "the info text");
    }
    request.resources = o.resources;
    // The Properties' original name is always the planned program name, whatever the typed
    // resources held.
    request.resources.originalFilename = plan.programName;
    return request;
}

}  // namespace sfxbuild

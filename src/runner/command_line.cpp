/*
 * Turns the program's arguments into options, runs one subcommand and returns the exit code of the
 * process. CLI11 fills the bound variables and refuses what its own checks cover; offsets, the
 * scene size and word choices such as the resolution arrive as text and are translated afterwards,
 * for render only. Assignments from --set, --key and --hold are gathered into one list before
 * render or preset runs. A RunnerError thrown after parsing gives the exit code of its status, and
 * other standard exceptions count as internal errors.
 */
#include "runner/command_line.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>

#include "runner/commands.h"
#include "runner/image_options.h"
#include "runner/runner_error.h"

namespace curlweave::runner {
namespace {

constexpr int kMaxThreads = 256;  // as many as the plug-in takes from a host

// "X,Y" in full-resolution pixels.
void parseOffset(const std::string& text, LayerOption& layer, const std::string& what) {
    int x = 0, y = 0;
    // Catches text after the second number. '100,-20' fills two values and passes; '100,-20px'
    // also fills tail, so sscanf returns 3, and '100' returns 1; both are refused.
    char tail = 0;
    if (std::sscanf(text.c_str(), "%d,%d%c", &x, &y, &tail) != 2)
        throw RunnerError(ExitStatus::Usage, what + " offset '" + text + "': expected X,Y in pixels, as in 100,-20");
    layer.offsetX = x;
    layer.offsetY = y;
}

void parseSize(const std::string& text, RenderOptions& options) {
    int w = 0, h = 0;
    char tail = 0;
    // The limits are inclusive, and options is written only after all checks pass. '640x480' is
    // taken; '640x480p' fails on the count of values and '8x8' on the range.
    if (std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w < 16 || h < 16 || w > 8192 || h > 8192)
        throw RunnerError(ExitStatus::Usage, "scene size '" + text + "': expected WIDTHxHEIGHT from 16x16 to 8192x8192");
    options.sceneWidth = w;
    // Records that a size was typed, which the numbers cannot show when they equal the default.
    options.sceneSizeGiven = true;
    options.sceneHeight = h;
}

// --threads wins; without it the environment may set the count; without either, every core.
int threadsFromEnvironment() {
    const char* text = std::getenv("CURLWEAVE_THREADS");
    // Returns 0 for a variable that is unset or empty. A count below 1 is refused further down, so
    // 0 cannot be mistaken for a number the user set.
    if (text == nullptr || *text == '\0') return 0;
    int count = 0;
    char tail = 0;
    if (std::sscanf(text, "%d%c", &count, &tail) != 1 || count < 1 || count > kMaxThreads)
        throw RunnerError(ExitStatus::Usage, std::string("CURLWEAVE_THREADS='") + text +
                                                 "': expected a number of threads from 1 to " +
                                                 std::to_string(kMaxThreads));
    return count;
}

// Returns the exit code instead of ending the process, so runCommandLine can pass it on and its
// locals are destroyed normally.
int reportError(const RunnerError& e) {
    std::fprintf(stderr, "curlweave: error: %s\n", e.what());
    return exitCode(e.status());
}

}  // namespace

// The numbers are written by hand and must agree with what exitCode gives for each ExitStatus; the
// compiler does not check that. Change both together.
const char* exitStatusHelp() {
    return "Exit status:\n"
           "  0    success\n"
           "  1    internal error\n"
           "  2    bad command line (unknown option, frame range, pattern, frame rate, thread count, shot start,\n"
           "       colour space; two outputs that write one file, however spelled)\n"
           "  3    input file (or $OCIO config) missing, unreadable or unsupported; sequence shorter than the\n"
           "       range or with gaps\n"
           "  4    unknown parameter, popup item or look; value out of range; bad preset file\n"
           "  5    an output file exists (add -y to overwrite)\n"
           "  6    an output file or folder (or the progress file) cannot be written\n"
           "  7    the plug-in cannot be loaded or has no EffectMain\n"
           "  8    the plug-in returned an error code\n"
           "  9    video input or output needs ffmpeg, and none is on PATH\n"
           "  10   ffmpeg failed\n"
           "  130  interrupted (Ctrl-C); 143 for SIGTERM\n"
           "\n"
           "Environment:\n"
           "  CURLWEAVE_THREADS    worker threads for render when --threads is not given (default: every core)\n"
           "  CURLWEAVE_LOOKS_DIR  a folder of looks to use instead of the shipped ones\n"
           "  OCIO                 an OpenColorIO config for the colour spaces (default: a built-in one with\n"
           "                       sRGB - Texture, Linear Rec.709 (sRGB) and Raw)\n";
}

int runCommandLine(int argc, char** argv) {
    CLI::App app{"curlweave: renders the Curlweave effect headless, from image files to image files.", "curlweave"};
    app.footer(exitStatusHelp());
    // Exactly one subcommand must be given. The choice of command after parsing relies on this and
    // has no case for none.
    app.require_subcommand(1);
    app.set_version_flag("--version", "curlweave 0.1.0");

    // CLI11 keeps references to these variables and writes to them during parse, so they must live
    // at least that long. An option that is not given leaves its variable alone, which is how
    // 'full', 'forward', 'human' and 'error' act as defaults.
    RenderOptions options;
    bool json = false;
    std::string presetOutput;
    std::vector<std::string> assignmentTexts[3];  // bound for CLI11; the order comes from parse_order
    std::string colliderOffset, interferenceOffset, size, resolution = "full", order = "forward", progress = "human",
                missing = "error";

    // This helper and the next bind the same variables for several subcommands. Values cannot mix,
    // because only one subcommand is accepted per run.
    const auto addPluginOption = [&](CLI::App* command) {
        command->add_option("--plugin", options.pluginPath,
                            "The plug-in file (default: Curlweave.so next to this program, then in the build tree)");
    };
    const auto addParameterOptions = [&](CLI::App* command) {
        command->add_option("--look", options.looks, "A shipped look by name (`curlweave looks` lists them), before any --preset")
            ->type_name("NAME");
        command->add_option("--preset", options.presets, "A JSON preset file of parameter values; later files win")
            ->type_name("FILE");
        // Each --set takes one argument and may be repeated, with all values kept in order.
        // Without expected(1), an option bound to a vector would also take the arguments that
        // follow it.
        command->add_option("--set", assignmentTexts[0], "A parameter by its display name, as \"Near Length (nearl px)=5\"; overrides presets")
            ->type_name("\"NAME=VALUE\"")
            ->expected(1)
            ->take_all();
        command->add_option("--key", assignmentTexts[1], "Keyframes, linear between keys: \"Line Width (px)=1:2.5,48:6\" (FRAME:VALUE,...)")
            ->type_name("\"NAME=F:V,...\"")
            ->expected(1)
            ->take_all();
        command->add_option("--hold", assignmentTexts[2], "Keyframes that hold each value until the next key")
            ->type_name("\"NAME=F:V,...\"")
            ->expected(1)
            ->take_all();
    };

    CLI::App* render = app.add_subcommand("render", "Render frames (the built-in default scene when no --source is given)");
    // For an option with a single value CLI11 normally reports a repeat as an error; take_last
    // makes the later one win. With '-s a.png -s b.png' the source is b.png, so a script can
    // append an override to a fixed command.
    render->add_option("-s,--source", options.source.path, "The source layer: an image, a sequence (%04d or ####) or a video")
        ->take_last();
    render->add_option("-c,--collider", options.collider.path, "The collider layer (default: the source itself; none: no collider)")
        ->take_last();
    render->add_option("--collider-offset", colliderOffset, "Where the collider's top-left corner lies on the source, X,Y pixels")
        ->take_last();
    render->add_option("-i,--interference", options.interference.path, "The interference layer (default: none)")
        ->take_last();
    render->add_option("--interference-offset", interferenceOffset, "Where the interference layer's top-left corner lies, X,Y")
        ->take_last();
    render->add_option("-f,--frames", options.frames,
                       "Frames: 1-120, 1-120x2, 1,5,10-20 (default: the first to the last frame of the source's sequence "
                       "on disk, else the collider's, else the interference layer's, else 1-48)")
        ->take_last();
    render
        ->add_option("--missing", missing,
                     "Frames a layer's sequence lacks in the range: error (the default: name them), hold (the nearest "
                     "earlier frame) or black (a transparent frame)")
        ->check(CLI::IsMember({"error", "hold", "black"}))
        ->take_last();
    render->add_option("--fps", options.fps, "Frame rate: 24, 25, 29.97, 30000/1001 (default 24)")
        ->take_last();
    render->add_option("-o,--output", options.outputs,
                       "Output: an image pattern (out/frame_####.png, .exr, .tif, .dpx, .jpg), one image, or a .mp4 / .mov / "
                       ".gif (needs ffmpeg); "
                       "may be given several times (default out/frame_####.png)");
    render->add_option("-d,--depth", options.depth, "Host and output bits per channel: 8, 16 or 32 (float); default 8, 16 for DPX, 32 for EXR")
        ->take_last()
        ->check(CLI::IsMember({8, 16, 32}));
    render->add_option("-r,--resolution", resolution, "Render resolution: full, half or quarter")
        ->check(CLI::IsMember({"full", "half", "quarter"}))
        ->take_last();
    render->add_option("--reset-at", options.resetAt, "Press Reset Simulation just before these frames render (as --frames)")
        ->take_last();
    render
        ->add_option("--shot-start", options.shotStart,
                     "The shot's first frame, when --frames is a chunk of it: in the temporal mode every frame from it "
                     "is evaluated in order (those before the chunk unwritten), so the chunk equals the same frames of a "
                     "render of the whole shot")
        ->type_name("FRAME")
        ->take_last();
    render->add_option("--order", order, "Render order: forward, or shuffled (as scrubbing does)")
        ->check(CLI::IsMember({"forward", "shuffled"}))
        ->take_last();
    render->add_option("--seed", options.seed, "Seed of the shuffled order (default 1)")
        ->take_last();
    render->add_option("--size", size, "Size of the default scene, WIDTHxHEIGHT (default 1920x1080)")
        ->take_last();
    render->add_option("--contact-sheet", options.contactSheet, "Also write a PNG of every frame's thumbnail")
        ->take_last();
    // The range check refuses a typed 0, which leaves 0 free to mean that no count was given when
    // the environment is consulted after parsing.
    render
        ->add_option("--threads", options.threads,
                     "Worker threads the host lends the effect and writes files on, 1 to 256 (default: "
                     "CURLWEAVE_THREADS when set, else every core); wins over CURLWEAVE_THREADS")
        ->check(CLI::Range(1, kMaxThreads))
        ->take_last();
    render->add_flag("--full-extent", options.fullExtent, "Keep the pixels the effect draws beyond the source's edges");
    render->add_flag("-y,--overwrite", options.overwrite, "Overwrite existing output files");
    render->add_option("--progress", progress,
                       "Progress: human (stderr; the default) or json (one JSON object per line on standard output, "
                       "or in --progress-file)")
        ->check(CLI::IsMember({"human", "json"}))
        ->take_last();
    render->add_option("--progress-file", options.progressFile, "Write the JSON progress lines to this file (implies --progress json)")
        ->type_name("FILE")
        ->take_last();
    render->add_flag("-q,--quiet", options.quiet, "Nothing on stderr but errors (JSON progress is still written)");
    render->add_flag("-v,--verbose", options.verbose, "Per-frame details on stderr");
    addImageOptions(render, options);
    addPluginOption(render);
    addParameterOptions(render);

    CLI::App* params = app.add_subcommand("params", "List the plug-in's parameters: kind, range, default, popup items and what each does");
    params->add_flag("--json", json, "As JSON, for machines");
    addPluginOption(params);

    CLI::App* looks = app.add_subcommand("looks", "List the shipped looks (presets applied with --look NAME)");
    looks->add_flag("--json", json, "As JSON, for machines");

    CLI::App* preset = app.add_subcommand("preset", "Write a preset file of the defaults (with any --preset/--set applied)");
    // Bound to a string of its own, since render's -o fills a list. There is no take_last here, so
    // a second -o is a usage error.
    preset->add_option("-o,--output", presetOutput, "The preset file to write (default: standard output)");
    preset->add_flag("-y,--overwrite", options.overwrite, "Overwrite an existing file");
    addPluginOption(preset);
    addParameterOptions(preset);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 also reports --help and --version by throwing, with exit code 0; app.exit prints
        // their text and returns 0. Real errors are printed below instead, in the program's own
        // form and with the Usage code, whichever code CLI11 assigned.
        if (e.get_exit_code() == 0) return app.exit(e);
        std::fprintf(stderr, "curlweave: error: %s (see curlweave --help)\n", e.what());
        return exitCode(ExitStatus::Usage);
    }

    try {
        // Leaves first because looks takes neither a plug-in path nor assignments, so nothing
        // gathered below concerns it.
        if (looks->parsed()) return runLooks(json);
        // With looks gone and exactly one subcommand required, params is what remains when neither
        // render nor preset was parsed.
        CLI::App* command = render->parsed() ? render : preset->parsed() ? preset : params;
        // Assignments in command-line order, whichever of --set, --key, --hold carried them.
        std::map<const CLI::Option*, size_t> taken;
        // CLI11 stores values per option, which loses how the three were mixed; parse_order has an
        // entry for each value as typed. For '--set A=1 --hold B=1:2 --set A=3' the loop takes
        // value 0 of --set, value 0 of --hold, then value 1 of --set, so the list reads A=1,
        // B=1:2, A=3.
        for (const CLI::Option* option : command->parse_order()) {
            Assignment::Kind kind;
            if (option->get_name() == "--set") kind = Assignment::Kind::Set;
            else if (option->get_name() == "--key") kind = Assignment::Kind::Key;
            else if (option->get_name() == "--hold") kind = Assignment::Kind::Hold;
            else continue;
            // The map creates a missing count as 0, so the first visit to an option reads its
            // first value and each later visit the next.
            const size_t i = taken[option]++;
            if (i < option->results().size()) options.assignments.push_back({kind, option->results()[i]});
        }
        // params and preset return before the steps meant for render, so a bad CURLWEAVE_THREADS
        // cannot stop them.
        if (command == params) return runParams(options, json);
        if (command == preset) return runPreset(options, presetOutput);

        // An empty text means the option was not given, and the layer keeps the offset it already
        // has.
        if (!colliderOffset.empty()) parseOffset(colliderOffset, options.collider, "collider");
        if (!interferenceOffset.empty()) parseOffset(interferenceOffset, options.interference, "interference");
        if (!size.empty()) parseSize(size, options);
        // The IsMember checks let only the listed words through, so the last branch here stands
        // for 'full', and the last one for missing frames stands for 'error'; neither hides a
        // misspelling.
        options.downsample = resolution == "half" ? 2 : resolution == "quarter" ? 4 : 1;
        options.shuffled = order == "shuffled";
        // Naming a progress file is enough to switch to JSON, even next to an explicit '--progress
        // human'.
        options.jsonProgress = progress == "json" || !options.progressFile.empty();
        options.missing = missing == "hold" ? MissingFrames::Hold : missing == "black" ? MissingFrames::Black : MissingFrames::Error;
        // The environment is read only when --threads is absent, so a malformed CURLWEAVE_THREADS
        // does not fail a render that gives its own count. If neither sets one, threads stays 0.
        if (options.threads == 0) options.threads = threadsFromEnvironment();
        // Only an empty list gets the default pattern, so a single -o replaces it instead of
        // adding to it.
        if (options.outputs.empty()) options.outputs.push_back("out/frame_####.png");
        return runRender(options);
    } catch (const RunnerError& e) {
        return reportError(e);
    } catch (const std::exception& e) {
        // Reached by standard exceptions that carry no exit status of their own, such as a failed
        // allocation; the wording sets them apart from errors the user can correct.
        std::fprintf(stderr, "curlweave: internal error: %s\n", e.what());
        return exitCode(ExitStatus::Internal);
    }
}

}  // namespace curlweave::runner

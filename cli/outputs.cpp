// The run's files by identity, and its outputs.
#include "cli/outputs.h"

#include "cli/report.h"
#include "platform/paths.h"

namespace lumaglide::cli {
namespace {

using platform::File;

std::string pathOf(const std::string& path) { return path == "-" ? std::string() : path; }

}  // namespace

// Each pair is compared once, and the first clash ends the search with its message. Two files that
// are only read may be the same one: a pair counts only if at least one side is written.
bool distinctFiles(const std::vector<Endpoint>& files, std::string& error) {
    for (size_t i = 0; i < files.size(); ++i)
        for (size_t j = i + 1; j < files.size(); ++j) {
            const Endpoint &a = files[i], &b = files[j];
            if (!(a.written || b.written) || !platform::sameFile(a.identity, b.identity)) continue;
            // A standard stream has no path, so the other side's is shown; with two of them the
            // message ends without one.
            const std::string& path = a.path.empty() ? b.path : a.path;
            error = a.role + " and " + b.role + " are the same file" + (path.empty() ? "" : ": " + path);
            return false;
        }
    return true;
}

std::string role(const char* name, const std::string& path, bool written) {
    return path != "-" ? name : std::string(name) + (written ? " (standard output)" : " (standard input)");
}

bool openInputs(const Options& o, const platform::ClosedStandardStreams& closed, const std::string& modulePath,
                Inputs& inputs, std::string& error, int& code) {
    code = kExitError;
    if (o.output == "-" && o.statsPath == "-") {
        error = "OUTPUT and the --stats file are both standard output";
        return false;
    }
    const bool writesStandardOutput = o.output == "-" || o.statsPath == "-";
    if (o.input == "-" && closed.input) {
        error = "cannot read standard input: it is closed";
        return false;
    }
    if (writesStandardOutput && closed.output) {
        error = "cannot write standard output: it is closed";
        return false;
    }
    inputs.file = o.input == "-" ? File::standard(File::Standard::Input) : File::openForReading(o.input);
    if (!inputs.file.isOpen()) {
        error = "cannot read " + o.input + ": " + inputs.file.error();
        return false;
    }
    if (inputs.file.isTerminal()) {
        error = o.input == "-" ? "no input: standard input is a terminal (give INPUT or pipe a stream; see --help)"
                               : "INPUT is a terminal: " + o.input;
        code = kExitUsage;
        return false;
    }
    // Found out here, before a frame is read; open() repeats the check on the stream it really
    // holds.
    if (o.output == "-" && File::standard(File::Standard::Output).isTerminal()) {
        error = "standard output is a terminal: give OUTPUT or pipe the stream on";
        code = kExitUsage;
        return false;
    }
    // INPUT is identified by the open file, so a redirected standard input is known by what it
    // reads from; the module has only its path to go by.
    inputs.endpoints = {{role("INPUT", o.input, false), pathOf(o.input), inputs.file.identity(), false},
                        {"the module", modulePath, platform::identityOfPath(modulePath), false}};
    return true;
}

bool namedFilesDistinct(const Options& o, const Inputs& inputs, std::string& error) {
    const File standardOut = File::standard(File::Standard::Output);
    std::vector<Endpoint> named = inputs.endpoints;
    for (const auto& [name, path] : {std::pair<const char*, std::string>{"OUTPUT", o.output},
                                     std::pair<const char*, std::string>{"the --stats file", o.statsPath}})
        if (!path.empty())
            named.push_back({role(name, path, true), pathOf(path),
                             path == "-" ? standardOut.identity() : platform::identityOfPath(path), true});
    return distinctFiles(named, error);
}

bool Outputs::open(const std::vector<Endpoint>& inputs, std::string& error, int& code) {
    // Set before anything can fail, so opened() says that opening was tried, not that it
    // succeeded.
    opened_ = true;
    code = kExitError;
    // When this fails there is no other file to remove. If OUTPUT fails next, abandon() is needed,
    // because the stats file may just have been made.
    if (wantsStats() && !openOne(options_.statsPath, stats_, error)) return false;
    if (!openOne(options_.output, out_, error)) return abandon();
    // A regular file that opening did not create was there before. A device passes, not being
    // regular, and a given stream is not the file named.
    if (options_.noClobber && !given_ && out_.isRegular() && !out_.created() && !out_.isStandard()) {
        error = "OUTPUT is there already, and --no-clobber leaves it: " + options_.output;
        return abandon();
    }
    if (out_.isTerminal()) {
        error = options_.output == "-" ? "standard output is a terminal: give OUTPUT or pipe the stream on"
                                       : "OUTPUT is a terminal: " + options_.output;
        code = kExitUsage;
        return abandon();
    }
    std::vector<Endpoint> files = inputs;
    // A media OUTPUT is the encoder's pipe, and the file named is what the
    // encoded file replaces: the stats file may not be that one either.
    if (given_)
        files.push_back({"OUTPUT", options_.output, platform::identityOfPath(platform::linkTarget(options_.output)),
                         true});
    files.push_back({role("OUTPUT", options_.output, true), pathOf(options_.output), out_.identity(), true});
    if (wantsStats())
        files.push_back({role("the --stats file", options_.statsPath, true), pathOf(options_.statsPath),
                         stats_.identity(), true});
    // This has to come before the cutting below: if OUTPUT were INPUT under another name, cutting
    // it would destroy frames still to be read.
    if (!distinctFiles(files, error)) return abandon();
    // Files made just now have nothing to cut, and a standard stream is left alone, since its file
    // may hold earlier output of others.
    for (File* f : {&stats_, &out_})
        if (f->isRegular() && !f->created() && !f->isStandard() && !f->cutTo(0)) {
            error = "cannot write " + std::string(f == &out_ ? options_.output : options_.statsPath) + ": " + f->error();
            return false;
        }
    // The writers begin after the cut, since KeptOutput takes the write offset at its start as the
    // limit below which it never cuts.
    if (wantsStats()) stats.begin(stats_);
    out_.growPipe(platform::kFramePipeBytes);
    writer.begin(out_);
    return true;
}

bool Outputs::write(const FrameSlot& slot, std::string& error) {
    // Without stats the writer keeps the frame itself; with them it is told not to, and keep()
    // waits until the row is out too.
    const bool framed = writer.write(slot.frame, error, &slot.header, !wantsStats());
    if (framed && (!wantsStats() || stats.put(slot.statsRow, error))) {
        writer.output().keep();
        return true;
    }
    // A failed frame has already been cut back inside writer.write(). Only a failed row leaves a
    // whole frame to take away, back to the last one kept.
    if (framed) writer.output().cutBack(error);
    brokenPipe_ = writer.output().brokenPipe() || stats.output().brokenPipe();
    return false;
}

bool Outputs::finish(std::string& error) {
    if (!writer.finish(error) || (wantsStats() && !stats.finish(error))) {
        brokenPipe_ = writer.output().brokenPipe() || stats.output().brokenPipe();
        return false;
    }
    return true;
}

void Outputs::close() {
    out_.close();
    stats_.close();
}

bool Outputs::openOne(const std::string& path, File& file, std::string& error) {
    // The given stream is moved from, but given_ stays set, since open() still asks it whether
    // OUTPUT is the encoder's pipe.
    if (&file == &out_ && given_) {
        file = std::move(*given_);
        return true;
    }
    file = path == "-" ? File::standard(File::Standard::Output) : File::openForWriting(path);
    if (file.isOpen()) return true;
    error = path == "-" ? "cannot write standard output: it is closed" : "cannot write " + path + ": " + file.error();
    return false;
}

// The result is always false, so that open() can refuse and clean up in one statement.
bool Outputs::abandon() {
    stats_.removeCreated();
    out_.removeCreated();
    return false;
}

}  // namespace lumaglide::cli

// The files a run reads and writes, told apart by identity: INPUT and the
// module it reads, OUTPUT and the --stats file it writes. The outputs are
// opened when the first frame is ready to be written, without cutting them,
// checked against each other and the inputs on what was opened, and cut
// only then, so that a run that fails before leaves them as they were.
#pragma once

#include <string>
#include <vector>

#include "cli/frame_ring.h"
#include "cli/frame_stats.h"
#include "cli/options.h"
#include "cli/video_io.h"
#include "platform/files.h"

namespace lumaglide::cli {

// One file the run reads or writes, as the same-file check sees it.
struct Endpoint {
    std::string role;  // as the message names it
    std::string path;  // empty for standard input or output
    platform::FileIdentity identity;
    bool written;
};

// A run may not write a file it also reads or writes otherwise: INPUT, the
// loaded module, OUTPUT and the stats file, each named by its path or reached
// through standard input or output. False with the message.
bool distinctFiles(const std::vector<Endpoint>& files, std::string& error);

// How the messages name a file: "OUTPUT", or "OUTPUT (standard output)" for -.
std::string role(const char* name, const std::string& path, bool written);

// What the run reads: INPUT and the module, whose identities the outputs are
// checked against.
struct Inputs {
    platform::File file;
    std::vector<Endpoint> endpoints;
};

// Opens INPUT and checks the standard streams the run uses, before anything
// is read. False with the message and the exit status.
bool openInputs(const Options& o, const platform::ClosedStandardStreams& closed, const std::string& modulePath,
                Inputs& inputs, std::string& error, int& code);

// Early word on files named twice that are there already; the outputs are
// checked again, on what is opened, before anything is written.
bool namedFilesDistinct(const Options& o, const Inputs& inputs, std::string& error);

// What the run writes: OUTPUT and the stats file, opened together once there
// is something to write.
class Outputs {
public:
    Outputs(const Options& o, const FrameReader& reader) : writer(reader), options_(o) {}

    bool wantsStats() const { return !options_.statsPath.empty(); }
    bool opened() const { return opened_; }

    // Opens both without cutting them, checks them against each other and
    // the inputs, and only then cuts what was there.
    bool open(const std::vector<Endpoint>& inputs, std::string& error, int& code);
    // Writes a frame with its stats row: both are kept, or neither.
    bool write(const FrameSlot& slot, std::string& error);
    // The end of a run: a stream without frames still gets its headers.
    bool finish(std::string& error);

    bool brokenPipe() const { return brokenPipe_; }
    // OUTPUT is this stream (the encoder's input), not the file named.
    void give(platform::File& output) { given_ = &output; }
    bool given() const { return given_ != nullptr; }
    // Closes OUTPUT and the stats file, so that their readers see the end.
    void close();

    FrameWriter writer;
    FrameStatsWriter stats;

private:
    bool openOne(const std::string& path, platform::File& file, std::string& error);
    // A refused run leaves no file that it made.
    bool abandon();

    const Options& options_;
    platform::File* given_ = nullptr;
    platform::File out_, stats_;
    bool opened_ = false;
    bool brokenPipe_ = false;
};

}  // namespace lumaglide::cli

// fennrake-floor: the least any scene tool does with a JSON scene file, the floor the batch
// runner's read, run and write is measured against. The file is read whole, parsed in place by
// RapidJSON's SAX reader with exact numbers (a scene tool must read the doubles the file holds)
// and every event handed straight to RapidJSON's writer, into a file that is flushed to the disk
// (fsync) before the program ends. No scene is built, nothing is checked beyond the syntax.
//
//   fennrake-floor IN OUT
#include <rapidjson/filewritestream.h>
#include <rapidjson/reader.h>
#include <rapidjson/writer.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fennrake-floor IN OUT\n");
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::string text;
    char chunk[1 << 16];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;) {
        text.append(chunk, got);
    }
    std::fclose(in);
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    char buffer[1 << 16];
    rapidjson::FileWriteStream stream(out, buffer, sizeof buffer);
    rapidjson::Writer<rapidjson::FileWriteStream> writer(stream);
    rapidjson::InsituStringStream source(text.data());
    rapidjson::Reader reader;
    const bool parsed =
        !reader
             .Parse<rapidjson::kParseInsituFlag | rapidjson::kParseFullPrecisionFlag>(source,
                                                                                      writer)
             .IsError();
    stream.Flush();
    const bool written = std::fflush(out) == 0 && fsync(fileno(out)) == 0;
    const bool closed = std::fclose(out) == 0;
    if (!parsed || !written || !closed) {
        std::fprintf(stderr, "fennrake-floor: %s\n", parsed ? "cannot write" : "not JSON");
        return 1;
    }
    return 0;
}

// Writes the module's English locale file, data/locale/en-US.ini, from the
// texts of obs/texts.h, at build time.
//
// Usage: lumaglide_obs_locale FILE
#include <cstdio>

#include "obs/texts.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    const std::vector<lumaglide::obs::LocaleText> texts = lumaglide::obs::englishTexts();
    for (const lumaglide::obs::LocaleText& t : texts) {
        // A quote or a line break would end the text early where OBS reads it.
        if (t.text.find_first_of("\"\r\n") != std::string::npos) {
            std::fprintf(stderr, "the text of %s holds a quote or a line break\n", t.key.c_str());
            return 1;
        }
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    for (const lumaglide::obs::LocaleText& t : texts) std::fprintf(out, "%s=\"%s\"\n", t.key.c_str(), t.text.c_str());
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}

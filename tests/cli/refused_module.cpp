// A module that registers nothing and answers with an interface version
// older than any host accepts: the host must refuse it.
#if defined(_WIN32)
#define EXPORT extern "C" __declspec(dllexport)
#else
#define EXPORT extern "C" __attribute__((visibility("default")))
#endif

struct VDXFilterModule;
struct VDXFilterFunctions;

EXPORT int VirtualdubFilterModuleInit2(VDXFilterModule*, const VDXFilterFunctions*, int& version,
                                       int& compatibleVersion) {
    version = 2;
    compatibleVersion = 1;
    return 0;
}

EXPORT void VirtualdubFilterModuleDeinit(VDXFilterModule*, const VDXFilterFunctions*) {}

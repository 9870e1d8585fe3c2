// Replaces one function that a loaded module imports, for the lifetime of the
// object, by rewriting that entry of the module's import address table. The
// dialog tests use it to see the module's own calls to the system (its timer,
// the home page) with the arguments it passes, and to keep a browser from
// starting; the test program's own imports stay untouched.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace lumaglide::test {

class ImportPatch {
public:
    ImportPatch(HMODULE module, const char* dll, const char* function, void* replacement)
        : entry_(findEntry(module, dll, function)) {
        if (!entry_) return;
        original_ = *entry_;
        write(reinterpret_cast<ULONGLONG>(replacement));
    }
    ~ImportPatch() {
        if (entry_) write(original_);
    }
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;

    // False when the module imports no such function by name.
    bool active() const { return entry_ != nullptr; }

private:
    static ULONGLONG* findEntry(HMODULE module, const char* dll, const char* function) {
        auto* base = reinterpret_cast<uint8_t*>(module);
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        if (!imports.VirtualAddress) return nullptr;
        for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name; ++d) {
            if (_stricmp(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
            // The names, and beside them the slots that the loader filled.
            const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA64*>(
                base + (d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk));
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + d->FirstThunk);
            for (; names->u1.AddressOfData; ++names, ++slots) {
                if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) continue;
                const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
                    return &slots->u1.Function;
            }
        }
        return nullptr;
    }

    void write(ULONGLONG value) {
        DWORD previous;
        VirtualProtect(entry_, sizeof *entry_, PAGE_READWRITE, &previous);
        *entry_ = value;
        VirtualProtect(entry_, sizeof *entry_, previous, &previous);
    }

    ULONGLONG* entry_;        // the module's slot for the function, or none
    ULONGLONG original_ = 0;  // what the loader had put there
};

}  // namespace lumaglide::test

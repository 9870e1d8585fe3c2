#!/bin/sh
# Checks that a built module exports exactly the host's two entry points and,
# for a Windows module, imports only DLLs that every Windows has.
set -eu
module=$1
expected="VirtualdubFilterModuleDeinit
VirtualdubFilterModuleInit2"

case "$module" in
*.vdf)
    dump=$(x86_64-w64-mingw32-objdump -p "$module")
    exports=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
        sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort)
    imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
    for dll in $imports; do
        case "$dll" in
        kernel32.dll | user32.dll | gdi32.dll | shell32.dll | comctl32.dll | msvcrt.dll | advapi32.dll | \
            ole32.dll | api-ms-win-*.dll) ;;
        *) echo "imports a DLL that a clean Windows lacks: $dll"; exit 1 ;;
        esac
    done
    echo "imports: $(echo $imports)"
    ;;
*)
    exports=$(nm -D --defined-only "$module" | awk '{print $3}' | sort)
    ;;
esac

if [ "$exports" != "$expected" ]; then
    echo "exports differ from the two entry points:"
    echo "$exports"
    exit 1
fi
echo "exports: $(echo $exports)"

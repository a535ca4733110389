#!/usr/bin/env bash
# Checks that the git-tracked C and C++ sources are formatted as the committed
# .clang-format says; lists the files that differ and fails when there are any.
# Reformat one with `clang-format -i FILE`.
set -euo pipefail
cd "$(dirname "$0")/.."

folders=()
for folder in app archive backup platform settings upload util zip32 tests bench scripts cli job restore; do
  if [ -d "$folder" ]; then folders+=("$folder"); fi
done

mapfile -d '' files < <(git ls-files -z -- "${folders[@]/%//*.cpp}" "${folders[@]/%//*.h}" \
                                          "${folders[@]/%//*.c}")
if [ ${#files[@]} -eq 0 ]; then
  echo "check_format: no source files found" >&2
  exit 1
fi

differ=()
for file in "${files[@]}"; do
  [ -f "$file" ] || continue  # deleted in the working tree, not yet in git
  if ! report=$(clang-format --style=file --dry-run -Werror "$file" 2>&1); then
    # Anything but a formatting difference (a broken .clang-format, say) is
    # shown as it is.
    if ! grep -q -- '-Wclang-format-violations' <<< "$report"; then
      echo "$report" >&2
      exit 1
    fi
    differ+=("$file")
  fi
done

if [ ${#differ[@]} -ne 0 ]; then
  echo "Not formatted as .clang-format says ($(clang-format --version | head -n 1)):" >&2
  printf '  %s\n' "${differ[@]}" >&2
  exit 1
fi
echo "check_format: ${#files[@]} files formatted"

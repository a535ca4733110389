# Sourced by the benchmark scripts: checks their tools and makes the corpus once.
#   require_tools TOOL...      exits naming the first one missing
#   ensure_corpus BIN OUT      makes OUT/corpus with BIN/zip32_make_corpus unless done

require_tools() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
  done
}

ensure_corpus() {
  local bin=$1 out=$2
  [ -f "$out/corpus.done" ] && return
  echo "making the corpus in $out/corpus ..."
  rm -rf "$out/corpus"
  "$bin/zip32_make_corpus" corpus "$out/corpus"
  touch "$out/corpus.done"
}

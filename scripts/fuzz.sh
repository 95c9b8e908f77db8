# Sourced by scripts/test: a short, bounded fuzz run over the state chunk and the preset reader
# (libFuzzer with address and undefined-behaviour sanitizers). A crash, leak or hang fails it.
z47_fuzz() {
    local seconds="${Z47_FUZZ_SECONDS:-30}"
    local dir="${Z47_FUZZ_BUILD_DIR:-$Z47_ROOT/build-fuzz}"
    CC=clang-14 CXX=clang++-14 cmake -S "$Z47_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DZ47_FUZZ=ON -DZ47_BUILD_TESTS=OFF -DZ47_BUILD_BENCH=OFF
    cmake --build "$dir" -j"$(nproc)" --target z47_fuzz_statechunk z47_fuzz_presetfile

    local target corpus
    for target in statechunk:state presetfile:preset; do
        corpus="$dir/corpus/${target#*:}"
        mkdir -p "$corpus"
        cp "$Z47_ROOT/fuzz/corpus/${target#*:}/"* "$corpus/"
        "$dir/z47_fuzz_${target%%:*}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -artifact_prefix="$dir/" -print_final_stats=0 "$corpus"
    done
}

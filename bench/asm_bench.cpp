// The assembler workbench on a 60 KiB image (about 30 000 lines): Assemble of
// its canonical text with the listing, Disassemble, Export and Import of its
// header.
// The assembler runs on every keystroke, so its time is what the editor feels.
#include "Assembler.h"
#include "Disassembler.h"
#include "HeaderImport.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace zelkor;

// Built once and shared by the four benchmarks, so each one times the same image, symbols, text
// and header.
struct Workload {
    OpcodeTable opcodes;
    std::vector<uint8_t> image;
    SymbolList symbols;
    std::string text, header;

    Workload()
    {
        // The fixed seed 7 gives the same opcode sequence, argument bytes and symbols on every
        // run, so timings from separate runs compare.
        std::mt19937 rng(7);
        std::vector<unsigned> usable;
        // Only opcodes whose mnemonic is not "RESERVED" are drawn, so every instruction start in
        // the image holds a defined opcode; argument bytes are random and may take any value.
        for (unsigned op = 0; op < 256; ++op)
            if (opcodes[op].mnemonic != "RESERVED")
                usable.push_back(op);
        int n = 0;
        // The opcode and all its argument bytes are pushed before the size is tested again, so the
        // final image is never smaller than 60*1024-3 bytes and may run a few bytes past it.
        while (image.size() < 60 * 1024 - 3) {
            // A symbol marks every fortieth instruction. n is already incremented when the name is
            // built, so the first symbol, at offset 0, is "main", and the next ones are "f41",
            // "f81" and so on.
            if (n++ % 40 == 0)
                symbols.add(n == 1 ? "main" : "f" + std::to_string(n), uint16_t(image.size()));
            unsigned op = usable[rng() % usable.size()];
            image.push_back(uint8_t(op));
            for (int i = 0; i < opcodes[op].argBytes; ++i)
                image.push_back(uint8_t(rng()));
        }
        // The assembler benchmark parses exactly the text the disassembler produces for this
        // image.
        text = disassemble(opcodes, image, symbols).text;
        header = makeHeaderText(image, symbols);
    }
};

// The function-local static is built on the first call, before that benchmark's timed loop starts,
// so building the workload is never part of a measurement.
const Workload &workload()
{
    static const Workload w;
    return w;
}

void BM_Assemble(benchmark::State &state)
{
    const Workload &w = workload();
    // One AsmState serves every iteration, so listing_rows reports the binTable of the last
    // assembly.
    AsmState asmState;
    size_t lines = 0;
    for (auto _ : state) {
        AssembleResult r = assemble(w.opcodes, w.text, asmState);
        // A non-empty message counts as an assembly failure.
        if (!r.message.empty())
            state.SkipWithError(r.message.c_str());
        lines = asmState.binTable.size();
        benchmark::DoNotOptimize(asmState.image.data());
    }
    state.counters["listing_rows"] = double(lines);
    state.counters["text_bytes"] = double(w.text.size());
}
BENCHMARK(BM_Assemble)->Unit(benchmark::kMillisecond);

void BM_Disassemble(benchmark::State &state)
{
    const Workload &w = workload();
    for (auto _ : state) {
        DisassembleResult r = disassemble(w.opcodes, w.image, w.symbols);
        if (!r.message.empty())
            state.SkipWithError(r.message.c_str());
        benchmark::DoNotOptimize(r.text.data());
    }
}
BENCHMARK(BM_Disassemble)->Unit(benchmark::kMillisecond);

void BM_MakeHeaderText(benchmark::State &state)
{
    const Workload &w = workload();
    for (auto _ : state) {
        std::string header = makeHeaderText(w.image, w.symbols);
        benchmark::DoNotOptimize(header.data());
    }
    // The round trip is checked once, outside the timed loop, so the comparison adds nothing to
    // the measured time.
    ImportResult back = importHeaderText(makeHeaderText(w.image, w.symbols));
    if (!back.ok || back.image != w.image)
        state.SkipWithError("the header does not import back to the image");
}
BENCHMARK(BM_MakeHeaderText)->Unit(benchmark::kMillisecond);

void BM_ImportHeader(benchmark::State &state)
{
    const Workload &w = workload();
    for (auto _ : state) {
        ImportResult r = importHeaderText(w.header);
        // Here the image comparison runs inside the loop and is part of each measured import.
        if (!r.ok || r.image != w.image)
            state.SkipWithError("import failed");
        benchmark::DoNotOptimize(r.image.data());
    }
}
BENCHMARK(BM_ImportHeader)->Unit(benchmark::kMillisecond);

}  // namespace

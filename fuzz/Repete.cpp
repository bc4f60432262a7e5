// Runs a fuzz target over files without libFuzzer, as the test suite replays the corpora: each argument is a file,
// or a folder whose files run in name order. Exits non-zero when an argument cannot be read.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool executa(const std::filesystem::path& arquivo) {
    std::ifstream entrada(arquivo, std::ios::binary);
    if (!entrada) {
        std::fprintf(stderr, "cannot read %s\n", arquivo.c_str());
        return false;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(entrada), std::istreambuf_iterator<char>()};
    std::fprintf(stderr, "%s\n", arquivo.c_str());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    bool ok = argc > 1;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path caminho(argv[i]);
        if (!std::filesystem::is_directory(caminho)) {
            ok = executa(caminho) && ok;
            continue;
        }
        std::vector<std::filesystem::path> arquivos;
        for (const auto& entrada : std::filesystem::directory_iterator(caminho))
            if (entrada.is_regular_file())
                arquivos.push_back(entrada.path());
        std::sort(arquivos.begin(), arquivos.end());
        if (arquivos.empty()) {
            std::fprintf(stderr, "no files in %s\n", caminho.c_str());
            ok = false;
        }
        for (const auto& arquivo : arquivos)
            ok = executa(arquivo) && ok;
    }
    return ok ? 0 : 1;
}

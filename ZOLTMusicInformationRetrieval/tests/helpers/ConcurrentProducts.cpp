// Runs the library's BLAS and LAPACK calls from eight threads at once and compares every
// result with the one computed first on one thread. Prints "wrong N" and a digest of the
// products' bytes; exits 1 when any result differed. The tests start it under each kernel
// OpenBLAS can pick (OPENBLAS_CORETYPE is read when the library loads, so each needs a
// process of its own).

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "ZOLTMusicInformationRetrieval/Vectors/BLAS.h"
#include "ZOLTMusicInformationRetrieval/Vectors/MatrixBLAS.h"

namespace {

using namespace ZOLTMIR;

using Bytes = std::vector<unsigned char>;

template <class T>
Bytes bytesOf(const std::vector<T>& values) {
    Bytes bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

template <class T>
std::vector<T> randomValues(std::size_t count, std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<T> uniform(T(-1), T(1));
    std::vector<T> values(count);
    for (T& v : values) v = uniform(generator);
    return values;
}

struct Case {
    bool product;  // BLAS: the same bits whatever kernel OpenBLAS picked
    std::function<Bytes()> run;
};

Case sgemmCase(int m, int n, int k, bool transposeB, std::uint32_t seed) {
    auto a = randomValues<float>(std::size_t(m) * std::size_t(k), seed);
    auto b = randomValues<float>(std::size_t(k) * std::size_t(n), seed + 1);
    return {true, [=] {
                std::vector<float> c(std::size_t(m) * std::size_t(n));
                blas::sgemm(false, transposeB, m, n, k, 1.0f, a.data(), k, b.data(), transposeB ? k : n, 0.0f,
                            c.data(), n);
                return bytesOf(c);
            }};
}

std::vector<Case> cases() {
    std::vector<Case> all;
    all.push_back(sgemmCase(40, 1, 128, false, 1));     // the onset chain's mel bands of one frame
    all.push_back(sgemmCase(24, 3, 9, true, 3));        // a small kernel product
    all.push_back(sgemmCase(12, 12, 12, false, 5));
    all.push_back(sgemmCase(1000, 25, 192, true, 7));   // a recurrent layer's inputs
    all.push_back(sgemmCase(256, 256, 256, false, 9));  // large enough to pack in blocks
    {
        auto a = randomValues<double>(64 * 32, 11), b = randomValues<double>(32 * 48, 12);
        all.push_back({true, [=] {
                           std::vector<double> c(64 * 48);
                           matrixProduct(a.data(), b.data(), c.data(), 64, 48, 32);
                           return bytesOf(c);
                       }});
    }
    {
        // Matrix times column and row times matrix, as matrix-vector products.
        auto a = randomValues<float>(40 * 128, 16), x = randomValues<float>(128, 17), r = randomValues<float>(40, 18);
        all.push_back({true, [=] {
                           std::vector<float> y(40 + 128);
                           matrixProduct(a.data(), x.data(), y.data(), 40, 1, 128);
                           matrixProduct(r.data(), a.data(), y.data() + 40, 1, 128, 40);
                           return bytesOf(y);
                       }});
    }
    {
        auto a = randomValues<float>(40 * 128, 13), x = randomValues<float>(128, 14);
        all.push_back({true, [=] {
                           std::vector<float> y(40);
                           blas::sgemv(false, 40, 128, 1.0f, a.data(), 128, x.data(), 1, 0.0f, y.data(), 1);
                           y.push_back(blas::sdot(128, x.data(), 1, a.data(), 1));
                           y.push_back(blas::snrm2(40 * 128, a.data(), 1));
                           return bytesOf(y);
                       }});
    }
    {
        // A covariance as a mixture holds one: symmetric positive definite.
        constexpr int n = 24;
        auto r = randomValues<double>(n * n, 15);
        std::vector<double> spd(n * n, 0.0);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                for (int k = 0; k < n; ++k) spd[i * n + j] += r[i * n + k] * r[j * n + k];
                if (i == j) spd[i * n + j] += n;
            }
        all.push_back({false, [=] {
                           std::vector<double> lu = spd, cholesky = spd, out;
                           std::vector<int> pivots(n);
                           const double norm = oneNorm(lu.data(), n);
                           out.push_back(luFactor(lu.data(), n, pivots.data()));
                           out.push_back(reciprocalCondition(lu.data(), n, norm));
                           out.push_back(luInverse(lu.data(), n, pivots.data()));
                           out.push_back(choleskyFactor(cholesky.data(), n));
                           out.insert(out.end(), lu.begin(), lu.end());
                           out.insert(out.end(), cholesky.begin(), cholesky.end());
                           return bytesOf(out);
                       }});
    }
    return all;
}

}  // namespace

int main() {
    const std::vector<Case> all = cases();
    std::vector<Bytes> expected;
    std::uint64_t digest = 1469598103934665603ull;  // FNV-1a
    for (const Case& c : all) {
        expected.push_back(c.run());
        if (c.product)
            for (unsigned char byte : expected.back()) digest = (digest ^ byte) * 1099511628211ull;
    }
    constexpr int threads = 8, rounds = 40;
    std::vector<int> wrong(threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            // Each thread starts at another case, so that different products meet.
            for (int r = 0; r < rounds; ++r)
                for (std::size_t i = 0; i < all.size(); ++i) {
                    const std::size_t c = (i + std::size_t(t)) % all.size();
                    if (all[c].run() != expected[c]) ++wrong[std::size_t(t)];
                }
        });
    for (auto& w : workers) w.join();
    int total = 0;
    for (int w : wrong) total += w;
    std::printf("wrong %d of %d\nproducts %016llx\n", total, threads * rounds * int(all.size()),
                static_cast<unsigned long long>(digest));
    return total == 0 ? 0 : 1;
}

/*
 * Supplies one compile-time string of FFTW wisdom and runs nothing itself. The text has an effect
 * only once it is imported through FFTW's single-precision interface, and only on plans created
 * after that, because the planner looks wisdom up while it plans; an existing plan stays as it is.
 * Double-precision FFTW keeps its own separate wisdom, so double set-ups gain nothing from it.
 * Imported wisdom joins a table shared by the whole process, and FFTW's planner and wisdom calls
 * are not thread-safe, so an import must be serialised with plan creation and destruction.
 */
#pragma once

// FFTW's plans for the single-precision real forward transforms of 4,096 to 131,072
// points (out of place, SIMD-aligned arrays), measured once with FFTW_PATIENT. FFTW's
// estimate alone picks radix-2 plans that take 1.5 to 1.7 times as long at these
// lengths, and the constant-Q frames spend most of their time in them; measuring at
// run time instead would let the plan, and so the last bits of every spectrum,
// depend on the machine's load. An FFTW that cannot use them ignores them.

namespace ZOLTMIR::internal {

// Replace this text only as a whole, with wisdom exported by FFTW: the entries are matched by
// their hash words, so a hand-edited one no longer stands for a measured plan. Lines that look
// alike are not duplicates: fftwf_codelet_t2fv_64_avx is listed twice, once with #xe6785e74 and
// once with #x1d0578f6 as its first differing word, and each belongs to a different subproblem.
// The raw literal keeps line breaks and parentheses as written; the newline before the first
// parenthesis does no harm, since FFTW's reader skips white space. Being inline constexpr, the
// pointer can be defined in several translation units, and the characters have static lifetime, so
// nobody frees them.
inline constexpr const char* kRealForwardWisdom = R"WISDOM(
(fftw-3.3.10 fftwf_wisdom #x9e7d4dee #xdb14fed1 #x34bf76a4 #xeb6e8fdf
  (fftwf_dft_vrank_geq1_register 0 #x11048 #x11048 #x0 #xec4e9014 #xd0695121 #x21527fc3 #xc40ffa3c)
  (fftwf_codelet_t2fv_64_avx 0 #x11048 #x11048 #x0 #xe6785e74 #x8e48b499 #xb8441e93 #x2fc816d8)
  (fftwf_codelet_t2fv_64_avx 0 #x11048 #x11048 #x0 #x1d0578f6 #x6cf278c4 #x601ad800 #xb3ec5dd7)
  (fftwf_codelet_r2cfII_16 2 #x11048 #x11048 #x0 #xd8129599 #xf59e6521 #xa9bf56e1 #xab5d019d)
  (fftwf_codelet_r2cfII_2 2 #x11048 #x11048 #x0 #x762c26e8 #xabff79e3 #x3a063506 #x18c57a3c)
  (fftwf_codelet_n2fv_64_avx 0 #x11048 #x11048 #x0 #x7a267535 #xbae36c3e #x681584b7 #x01f47962)
  (fftwf_codelet_t2fv_32_avx 0 #x11048 #x11048 #x0 #x525f8d7a #x6f53be7f #x660733c8 #x037c9aca)
  (fftwf_codelet_hc2cfdftv_16_sse2 0 #x11048 #x11048 #x0 #x75cb0b70 #xca641787 #xed23b032 #x151f7e6f)
  (fftwf_codelet_t2fv_32_avx 0 #x11048 #x11048 #x0 #xa5af12be #x8ea95383 #xcd10c847 #xe6812dfa)
  (fftwf_codelet_n2fv_16_avx 0 #x11048 #x11048 #x0 #x1739d094 #x39d23e21 #x6bfb3415 #xb2e472a3)
  (fftwf_codelet_r2cf_8 2 #x11048 #x11048 #x0 #xfb230289 #x5e49717c #xbb240258 #x616eced2)
  (fftwf_codelet_t2fv_8_avx 0 #x11048 #x11048 #x0 #xbc090015 #xd92a3f08 #x95ee6837 #x9b15db8e)
  (fftwf_codelet_r2cfII_8 2 #x11048 #x11048 #x0 #x1e719fac #xe1208d7c #xd2f769dc #x96a05a7f)
  (fftwf_codelet_n2fv_64_avx 0 #x11048 #x11048 #x0 #xcd0b0149 #x0d071fa8 #x9abba8f5 #x4f53d213)
  (fftwf_dft_vrank_geq1_register 0 #x11048 #x11048 #x0 #x1523e9ad #xc3e04e1d #x664b5624 #xc9b63b8a)
  (fftwf_codelet_r2cf_2 2 #x11048 #x11048 #x0 #xfe444ab2 #x3f245c61 #x5e91f2fc #xe780a02d)
  (fftwf_dft_vrank_geq1_register 0 #x11048 #x11048 #x0 #x1797f9ac #xe50bbc48 #x9da434af #xb6e4b74e)
  (fftwf_dft_vrank_geq1_register 0 #x11048 #x11048 #x0 #x82895341 #x17d7523e #x04e6bcb1 #x00e3cc80)
  (fftwf_codelet_r2cf_8 2 #x11048 #x11048 #x0 #x8072b2e0 #x18128d55 #xc8ab92ec #x23009fd5)
  (fftwf_codelet_hc2cfdftv_8_sse2 0 #x11048 #x11048 #x0 #x678c1da6 #xd2c9a7ec #x3bf7b560 #xea02ea8d)
  (fftwf_codelet_r2cfII_8 2 #x11048 #x11048 #x0 #x700b929d #x1887fc5b #xea55784c #x46bbe6b8)
  (fftwf_dft_vrank_geq1_register 0 #x11048 #x11048 #x0 #x7bbfe683 #x035adf28 #x30a49a1a #xba666cbd)
  (fftwf_codelet_r2cf_16 2 #x11048 #x11048 #x0 #x3b9403b6 #x4366b643 #x32167fb4 #x740bb60f)
  (fftwf_codelet_r2cf_8 2 #x11048 #x11048 #x0 #x50708476 #x50a1a606 #x9bfaad72 #x6f123797)
  (fftwf_dft_vrank_geq1_register 0 #x11048 #x11048 #x0 #xdb435f57 #xd1dbc81c #x3e024574 #xc26fe788)
  (fftwf_codelet_hc2cfdftv_8_sse2 0 #x11048 #x11048 #x0 #xf457cfc7 #xf42117a4 #x48772d54 #x772e7810)
  (fftwf_codelet_r2cfII_8 2 #x11048 #x11048 #x0 #x279fd102 #xc44ca505 #x936557e4 #x3129841c)
  (fftwf_codelet_hc2cfdftv_8_sse2 0 #x11048 #x11048 #x0 #x7ba571ba #x0049280f #xff8f0546 #xce90e740)
  (fftwf_codelet_hc2cfdft_2 0 #x11048 #x11048 #x0 #x42ead677 #x86451fba #xaefc212f #xfe3ad2af)
  (fftwf_codelet_t2fv_32_avx 0 #x11048 #x11048 #x0 #x697b20b6 #x6432f0af #xb6a1bcf0 #x310827eb)
  (fftwf_dft_vrank_geq1_register 0 #x11048 #x11048 #x0 #x30339be7 #x4c10b1b3 #x74513ff7 #x8994baec)
  (fftwf_codelet_r2cf_8 2 #x11048 #x11048 #x0 #x42fcf2f1 #x60a514b3 #x749b260e #x1d6b5c10)
  (fftwf_codelet_hc2cfdftv_8_sse2 0 #x11048 #x11048 #x0 #x3a703b4b #x398198b2 #x01557430 #x7f273845)
  (fftwf_codelet_n2fv_64_avx 0 #x11048 #x11048 #x0 #xb8f48902 #x3e3cffd5 #x0902e318 #xff82254a)
  (fftwf_codelet_n2fv_64_avx 0 #x11048 #x11048 #x0 #x51e6e1c2 #x973be876 #x6ea88652 #xbb2c930b)
  (fftwf_codelet_t2fv_8_avx 0 #x11048 #x11048 #x0 #xae22f384 #xca558688 #x95c043b0 #x768cb364)
  (fftwf_codelet_n2fv_64_avx 0 #x11048 #x11048 #x0 #xc85e332c #x977340c3 #x8f23cafa #x60d83b7a)
  (fftwf_codelet_r2cfII_8 2 #x11048 #x11048 #x0 #x72af078f #x99a342f3 #x413e004d #x7197f385)
  (fftwf_codelet_t2fv_8_avx 0 #x11048 #x11048 #x0 #x8e75509a #x669a9774 #xd9f7ae98 #x6b148159)
)
)WISDOM";

}  // namespace ZOLTMIR::internal

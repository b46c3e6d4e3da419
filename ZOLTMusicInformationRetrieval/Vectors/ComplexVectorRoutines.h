#pragma once

// The split-complex routines of the platform's vector library that complex vectors
// and DFTs use beyond the element binding: packing to and from interleaved data,
// division, addition, subtraction and complex-times-real multiplication. Plain loops
// with the platform's argument order (zvdiv divides its second operand by its first).

#include "ZOLTMusicInformationRetrieval/Vectors/VectorRoutines.h"

namespace ZOLTMIR {

// Interleaved pairs to split form: C.realp[n] = A[n * IA], C.imagp[n] = A[n * IA + 1].
// The stride IA counts elements of the interleaved array (2 for contiguous pairs).
void vDSP_ctoz(const float* A, vDSP_Stride IA, const DSPSplitComplex* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_ctozD(const double* A, vDSP_Stride IA, const DSPDoubleSplitComplex* C, vDSP_Stride IC, vDSP_Length N);
// Split form to interleaved pairs, the reverse of ctoz.
void vDSP_ztoc(const DSPSplitComplex* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_ztocD(const DSPDoubleSplitComplex* A, vDSP_Stride IA, double* C, vDSP_Stride IC, vDSP_Length N);

// C = B / A.
void vDSP_zvdiv(const DSPSplitComplex* A, vDSP_Stride IA, const DSPSplitComplex* B, vDSP_Stride IB,
                const DSPSplitComplex* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_zvdivD(const DSPDoubleSplitComplex* A, vDSP_Stride IA, const DSPDoubleSplitComplex* B, vDSP_Stride IB,
                 const DSPDoubleSplitComplex* C, vDSP_Stride IC, vDSP_Length N);
// C = A + B.
void vDSP_zvadd(const DSPSplitComplex* A, vDSP_Stride IA, const DSPSplitComplex* B, vDSP_Stride IB,
                const DSPSplitComplex* C, vDSP_Stride IC, vDSP_Length N);
// C = A - B.
void vDSP_zvsub(const DSPSplitComplex* A, vDSP_Stride IA, const DSPSplitComplex* B, vDSP_Stride IB,
                const DSPSplitComplex* C, vDSP_Stride IC, vDSP_Length N);
// C = A * B with B real.
void vDSP_zrvmul(const DSPSplitComplex* A, vDSP_Stride IA, const float* B, vDSP_Stride IB,
                 const DSPSplitComplex* C, vDSP_Stride IC, vDSP_Length N);

}  // namespace ZOLTMIR

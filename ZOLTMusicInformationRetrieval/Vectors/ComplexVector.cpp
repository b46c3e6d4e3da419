#include "ZOLTMusicInformationRetrieval/Vectors/ComplexVector.h"

namespace ZOLTMIR {

template class ComplexVector<float>;
// clang 14 instantiates the float-only members of an explicit instantiation too,
// so there the double form is instantiated where it is used.
#if !defined(__clang__)
template class ComplexVector<double>;
#endif

}  // namespace ZOLTMIR

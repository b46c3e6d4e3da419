/*
 * Emits the float and double code that the extern template declarations in Vector.h leave to one
 * place.
 */
#include "ZOLTMusicInformationRetrieval/Vectors/Vector.h"

namespace ZOLTMIR {

template class VectorStorage<float>;
template class VectorStorage<double>;
template class Vector<float>;
template class Vector<double>;
template class VectorSlice<float>;
template class VectorSlice<double>;

}  // namespace ZOLTMIR

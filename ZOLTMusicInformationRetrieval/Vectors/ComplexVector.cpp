#include "ZOLTMusicInformationRetrieval/Vectors/ComplexVector.h"

namespace ZOLTMIR {

template class ComplexVector<float>;
template class ComplexVector<double>;

}  // namespace ZOLTMIR

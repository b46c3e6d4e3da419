/*
 * Holds the float and double instantiations that the header declares extern.
 */
#include "ZOLTMusicInformationRetrieval/Vectors/DFTSetup.h"

namespace ZOLTMIR {

template class DFTSetup<float>;
template class DFTSetup<double>;

}  // namespace ZOLTMIR

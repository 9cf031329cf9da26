// The two sample types the library uses the ring with, compiled in full once.
#include "encoder/sample_fifo.h"

namespace tessera {

template class SampleFifo<float>;
template class SampleFifo<double>;

}  // namespace tessera

// Reader configuration commands (frequency list, Gen2, RF power, sensitivity, mode).
#include "kestavi/kestavi.h"

extern "C" int32_t as3992_config(ReaderConfig*, int32_t) {
    return 0;
}

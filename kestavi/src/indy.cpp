// Indy R2000 host packets over the serial line.
#include "kestavi/kestavi.h"

extern "C" {
int32_t indy_connect(ReaderInfo*) {
    return 0;
}
int32_t indy_disConnnect(void) {
    return 0;
}
int32_t indy_select(SelectParams) {
    return 1;
}
int32_t indy_inventory(TagReport*, InventoryCallback) {
    return 0;
}
int32_t indy_read(uint16_t, uint16_t, uint16_t, uint32_t, TagReport*) {
    return 0;
}
int32_t indy_write(uint16_t, uint16_t, uint16_t, const uint16_t*, uint32_t) {
    return 0;
}
int32_t indy_lock(uint32_t, uint32_t, uint32_t) {
    return 0;
}
int32_t indy_kill(uint32_t) {
    return 0;
}
int32_t getSerialNumber(uint16_t*) {
    return 0;
}
int32_t indy_cancel(void) {
    return 0;
}
int32_t indy_reset(void) {
    return 0;
}
int32_t indy_abort(void) {
    return 0;
}
}

// AS3992 commands over the TCP data socket. Until the TCP channel exists the link is always down.
#include "kestavi/kestavi.h"

extern "C" {
int32_t as3992Tcp_Getversion(char*, char*) {
    return 0;
}
int32_t as3992Tcp_Reset(void) {
    return 0;
}
int32_t as3992Tcp_Reboot(void) {
    return 0;
}
int32_t as3992Tcp_config(ReaderConfig*, int32_t) {
    return 0;
}
int32_t as3992Tcp_inventoryOnce(TagReport*, InventoryCallback) {
    return 0;
}
int32_t as3992Tcp_inventory(TagReport*, InventoryCallback) {
    return 0;
}
int32_t as3992Tcp_stop_inventory(void) {
    return 0;
}
int32_t as3992Tcp_select(SelectParams) {
    return 0;
}
int32_t as3992Tcp_read(uint8_t, uint8_t, uint8_t, uint32_t, TagReport*) {
    return 0xF9;
}
int32_t as3992Tcp_write(uint8_t, uint8_t, uint8_t, const uint16_t*, uint32_t) {
    return 0xFA;
}
int32_t as3992Tcp_lock(int32_t, int32_t, uint32_t) {
    return -6;
}
int32_t as3992Tcp_kill(uint32_t) {
    return -4;
}
}

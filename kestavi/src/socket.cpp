// TCP channel: client connect, service with accept thread, heartbeat, send and receive.
#include "kestavi/kestavi.h"

extern "C" {
int32_t as3992Tcp_connect(const TcpEndpoint*) {
    return 0;
}
int32_t as3992Tcp_disConnect(void) {
    return 1;
}
int32_t as3992Tcp_StartService(const TcpEndpoint*) {
    return 0;
}
int32_t as3992Tcp_StopService(void) {
    return 0;
}
NotifyCallback as3992Tcp_SetNotifyCallBack(NotifyCallback callback) {
    return callback;
}
}

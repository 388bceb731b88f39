/* The interface headers compile as C: the library's callers are not all C++. */
#include "vukc_api.h"

int vukc_header_c_check(void);

int vukc_header_c_check(void)
{
    vukc_param_s param = {0};
    vuk_frame_s frame = {0};
    param.role = VUK_ROLE_PC;
    frame.audio.chn_cnt = 1;
    return (int)param.role + frame.audio.chn_cnt + (int)sizeof(vukc_connect_param_s);
}

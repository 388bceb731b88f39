#pragma once
/*
 * Request functions of libvukc. Each sends one command to the camera of a
 * connected session and blocks until its reply or time-out (5 s unless noted);
 * the result is a vuk_ret_code_e, the camera's own result passed through.
 *
 * get functions: rsp_data receives the reply (zeroed up to *rsp_data_len
 * first, cut to it), *rsp_data_len the copied length.
 * data functions: data/data_len are the command's payload, both required.
 * playback functions: the id travels with the command; param/len are an
 * optional payload, sent only when both are non-zero.
 */
#include <stdint.h>

#include "vukc_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Live, talk and playback. */
VUKC_EXPORT int vukc_live_start(void *session, uint8_t channel, uint8_t stream);
VUKC_EXPORT int vukc_live_stop(void *session, uint8_t channel, uint8_t stream);
VUKC_EXPORT int vukc_live_request_iframe(void *session, uint8_t channel, uint8_t stream);
VUKC_EXPORT int vukc_talk_start(void *session, uint8_t channel);
VUKC_EXPORT int vukc_talk_stop(void *session, uint8_t channel);
/* Returns once the frame is sent; no reply is awaited. */
VUKC_EXPORT int vukc_talk_send_data(void *session, uint8_t channel, uint8_t *data, uint32_t data_len);
VUKC_EXPORT int vukc_vod_query(void *session, uint8_t channel, uint32_t query_id, uint8_t *param, uint32_t len);
VUKC_EXPORT int vukc_vod_start(void *session, uint8_t channel, uint32_t vod_id, uint8_t *param, uint32_t len);
VUKC_EXPORT int vukc_vod_seek(void *session, uint8_t channel, uint32_t vod_id, uint8_t *param, uint32_t len);
VUKC_EXPORT int vukc_vod_download_start(void *session, uint8_t channel, uint32_t vod_id, uint8_t *param, uint32_t len);
VUKC_EXPORT int vukc_vod_set_speed(void *session, uint8_t channel, uint32_t vod_id, uint8_t *param, uint32_t len);
VUKC_EXPORT int vukc_vod_stop(void *session, uint8_t channel, uint32_t vod_id);
VUKC_EXPORT int vukc_vod_pause(void *session, uint8_t channel, uint32_t vod_id);
VUKC_EXPORT int vukc_vod_resume(void *session, uint8_t channel, uint32_t vod_id);
VUKC_EXPORT int vukc_vod_download_stop(void *session, uint8_t channel, uint32_t vod_id);

/* Settings. vukc_get_wifi_strength waits up to 30 s. */
VUKC_EXPORT int vukc_get_system_info(void *session, uint8_t channel, uint8_t *rsp_data, uint32_t *rsp_data_len);
VUKC_EXPORT int vukc_get_datetime(void *session, uint8_t channel, uint8_t *rsp_data, uint32_t *rsp_data_len);
VUKC_EXPORT int vukc_get_auto_maintain(void *session, uint8_t channel, uint8_t *rsp_data, uint32_t *rsp_data_len);
VUKC_EXPORT int vukc_get_audio(void *session, uint8_t channel, uint8_t *rsp_data, uint32_t *rsp_data_len);
VUKC_EXPORT int vukc_get_video(void *session, uint8_t channel, uint8_t *rsp_data, uint32_t *rsp_data_len);
VUKC_EXPORT int vukc_get_video_color(void *session, uint8_t channel, uint8_t *rsp_data, uint32_t *rsp_data_len);
VUKC_EXPORT int vukc_get_video_osd(void *session, uint8_t channel, uint8_t *rsp_data, uint32_t *rsp_data_len);
VUKC_EXPORT int vukc_get_ntp(void *session, uint8_t channel, uint8_t *rsp_data, uint32_t *rsp_data_len);
VUKC_EXPORT int vukc_get_qwt(void *session, uint8_t channel, uint8_t *rsp_data, uint32_t *rsp_data_len);
VUKC_EXPORT int vukc_get_motion_detect(void *session, uint8_t channel, uint8_t *rsp_data, uint32_t *rsp_data_len);
VUKC_EXPORT int vukc_get_human_detect(void *session, uint8_t channel, uint8_t *rsp_data, uint32_t *rsp_data_len);
VUKC_EXPORT int vukc_get_lamp(void *session, uint8_t channel, uint8_t *rsp_data, uint32_t *rsp_data_len);
VUKC_EXPORT int vukc_get_gb28181(void *session, uint8_t channel, uint8_t *rsp_data, uint32_t *rsp_data_len);
VUKC_EXPORT int vukc_get_wifi_strength(void *session, uint8_t channel, uint8_t *rsp_data, uint32_t *rsp_data_len);
VUKC_EXPORT int vukc_get_cellular_strength(void *session, uint8_t channel, uint8_t *rsp_data, uint32_t *rsp_data_len);
VUKC_EXPORT int vukc_get_sound_detect(void *session, uint8_t channel, uint8_t *rsp_data, uint32_t *rsp_data_len);
VUKC_EXPORT int vukc_get_storage_disk_info(void *session, uint8_t channel, uint8_t *rsp_data, uint32_t *rsp_data_len);
VUKC_EXPORT int vukc_set_system_info(void *session, uint8_t channel, uint8_t *data, uint32_t data_len);
VUKC_EXPORT int vukc_set_model(void *session, uint8_t channel, uint8_t *data, uint32_t data_len);
VUKC_EXPORT int vukc_set_language(void *session, uint8_t channel, uint8_t *data, uint32_t data_len);
VUKC_EXPORT int vukc_set_timezone(void *session, uint8_t channel, uint8_t *data, uint32_t data_len);
VUKC_EXPORT int vukc_set_datetime(void *session, uint8_t channel, uint8_t *data, uint32_t data_len);
VUKC_EXPORT int vukc_set_auto_maintain(void *session, uint8_t channel, uint8_t *data, uint32_t data_len);
VUKC_EXPORT int vukc_set_audio(void *session, uint8_t channel, uint8_t *data, uint32_t data_len);
VUKC_EXPORT int vukc_set_video(void *session, uint8_t channel, uint8_t *data, uint32_t data_len);
VUKC_EXPORT int vukc_set_video_color(void *session, uint8_t channel, uint8_t *data, uint32_t data_len);
VUKC_EXPORT int vukc_set_video_osd(void *session, uint8_t channel, uint8_t *data, uint32_t data_len);
VUKC_EXPORT int vukc_set_ntp(void *session, uint8_t channel, uint8_t *data, uint32_t data_len);
VUKC_EXPORT int vukc_set_qwt(void *session, uint8_t channel, uint8_t *data, uint32_t data_len);
VUKC_EXPORT int vukc_set_motion_detect(void *session, uint8_t channel, uint8_t *data, uint32_t data_len);
VUKC_EXPORT int vukc_set_human_detect(void *session, uint8_t channel, uint8_t *data, uint32_t data_len);
VUKC_EXPORT int vukc_set_lamp(void *session, uint8_t channel, uint8_t *data, uint32_t data_len);
VUKC_EXPORT int vukc_set_gb28181(void *session, uint8_t channel, uint8_t *data, uint32_t data_len);
VUKC_EXPORT int vukc_set_sound_detect(void *session, uint8_t channel, uint8_t *data, uint32_t data_len);
VUKC_EXPORT int vukc_set_default_user(void *session, uint8_t channel, uint8_t *data, uint32_t data_len);

/* System, storage and PTZ. Format progress arrives through disk_format_cb. */
VUKC_EXPORT int vukc_reboot(void *session, uint8_t channel);
/* full_reset non-zero: hard reset, else soft reset. */
VUKC_EXPORT int vukc_reset(void *session, uint8_t channel, uint32_t full_reset);
VUKC_EXPORT int vukc_clear_custom_data(void *session, uint8_t channel);
VUKC_EXPORT int vukc_format_storage_disk(void *session, uint8_t channel);
VUKC_EXPORT int vukc_ptz_control(void *session, uint8_t channel, vuk_cmd_ptz_e cmd, int speed);
VUKC_EXPORT int vukc_ptz_add_preset(void *session, uint8_t channel, uint8_t *data, uint32_t data_len);
VUKC_EXPORT int vukc_ptz_delete_preset(void *session, uint8_t channel, uint8_t *data, uint32_t data_len);
VUKC_EXPORT int vukc_ptz_call_preset(void *session, uint8_t channel, uint8_t *data, uint32_t data_len);

/* Firmware upgrade and file import. vukc_ota_start, vukc_ota_start_transfer
   and vukc_file_upload_stop_transfer wait up to 30 s. */
VUKC_EXPORT int vukc_ota_start(void *session, uint8_t channel, uint8_t *data, uint32_t data_len);
VUKC_EXPORT int vukc_ota_start_transfer(void *session, uint8_t channel);
VUKC_EXPORT int vukc_ota_transfer_data(void *session, uint8_t channel, uint8_t *data, uint32_t data_len);
VUKC_EXPORT int vukc_ota_stop_transfer(void *session, uint8_t channel);
VUKC_EXPORT int vukc_ota_start_program(void *session, uint8_t channel);
/* *progress: the camera's burn progress (0 until a reply carries it). */
VUKC_EXPORT int vukc_ota_get_program_progress(void *session, uint8_t channel, uint32_t *progress);
VUKC_EXPORT int vukc_ota_stop(void *session, uint8_t channel);
VUKC_EXPORT int vukc_file_upload_start(void *session, uint8_t channel, uint8_t *data, uint32_t data_len);
VUKC_EXPORT int vukc_file_upload_start_transfer(void *session, uint8_t channel);
VUKC_EXPORT int vukc_file_upload_transfer_data(void *session, uint8_t channel, uint8_t *data, uint32_t data_len);
VUKC_EXPORT int vukc_file_upload_stop_transfer(void *session, uint8_t channel);
VUKC_EXPORT int vukc_file_upload_stop(void *session, uint8_t channel);
/* File download; blocks arrive through download_data_cb. */
VUKC_EXPORT int vukc_download_start(void *session, uint8_t channel, uint8_t *param, uint32_t len);
VUKC_EXPORT int vukc_download_stop(void *session, uint8_t channel);

/* Factory tests. */
VUKC_EXPORT int vukc_set_factory_test_mode(void *session, uint8_t channel, int enable);
VUKC_EXPORT int vukc_factory_test_speaker(void *session, uint8_t channel);
/* type non-zero: white lamp, else infrared lamp. */
VUKC_EXPORT int vukc_factory_test_lamp(void *session, uint8_t channel, int type);
/* status non-zero: open the microphone, else close it. */
VUKC_EXPORT int vukc_factory_test_mic(void *session, uint8_t channel, int status);
/* mode non-zero: night, else day. */
VUKC_EXPORT int vukc_factory_test_ircut(void *session, uint8_t channel, int mode);
VUKC_EXPORT int vukc_factory_test_switch_sensor(void *session, uint8_t channel);
/* Not supported: VUK_ERR_NOT_SUPPORT at once. */
VUKC_EXPORT int VUKC_FactoryTestWifiSpeed(void *session, uint8_t channel);

#ifdef __cplusplus
}
#endif

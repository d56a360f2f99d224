-- Perform buttons: one click sends pfm_content, where [0d] and [0a] stand for carriage return
-- and line feed; an empty content sends "AT+" and the button name followed by a carriage
-- return. Bold captions mark the actions that restart or reset the module.

INSERT INTO perform (pfm_name, pfm_caption, pfm_caption_en, pfm_bolda, pfm_content, pfm_order) VALUES
  ('Z', '重启模块', 'Restart', 1, '', 1),
  ('RELD', '恢复出厂设置', 'Factory reset', 1, 'AT+RELD[0d][0a]', 2),
  ('CFGTF', '保存为用户默认', 'Save as user defaults', 0, 'AT+CFGTF[0D][0A]', 3),
  ('VER', '固件版本', 'Firmware version', 0, '', 4),
  ('MAC', '查询 MAC', 'MAC address', 0, '', 5),
  ('LINKSTA', '连接状态', 'Link status', 0, 'AT+LINKSTA[0d][0a]', 6),
  ('EON', '打开回显', 'Echo on', 0, 'AT+E=ON[0d][0a]', 7),
  ('ENTM', '进入透传模式', 'Enter transparent mode', 1, 'AT+ENTM[0d][0a]', 8);

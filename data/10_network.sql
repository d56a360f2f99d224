-- Network: the module's Ethernet ports, name resolution and the discovery settings.
-- Editor kinds: TcxComboBoxProperties (drop-down list), TcxRadioGroupProperties (radio
-- choice), TcxTextEditProperties (free text). Option lists are comma-separated.

INSERT INTO category (catg_name, catg_caption, catg_caption_en, catg_hint, catg_own_category,
                      catg_order, catg_enable, catg_visible, catg_expand) VALUES
  ('net', '网络设置', 'Network', '以太网口与 IP 参数 | Ethernet ports and IP settings', 'Dev', 1, 1, 1, 1),
  ('net_lan', '局域网口', 'LAN port', 'LAN 口地址与 DHCP 服务 | LAN port address and DHCP server', 'net', 1, 1, 1, 1),
  ('net_wan', '广域网口', 'WAN port', 'WAN 口地址的获取方式 | How the WAN port gets its address', 'net', 2, 1, 1, 1),
  ('net_dns', '域名解析', 'DNS', '客户端模式解析远程主机名所用的服务器 | Servers used to resolve remote host names', 'net', 3, 1, 1, 0),
  ('net_srch', '设备搜索', 'Discovery', '配置工具搜索模块所用的端口与关键字 | Port and keyword the configuration tool searches with', 'net', 4, 1, 1, 0);

INSERT INTO cmd (cmd_name, cmd_own_category, cmd_order) VALUES
  ('LANN', 'net_lan', 101),
  ('LANDHCP', 'net_lan', 102),
  ('WANN', 'net_wan', 103),
  ('MTU', 'net_wan', 104),
  ('ETHSPD', 'net_wan', 105),
  ('DNS', 'net_dns', 106),
  ('SEARCH', 'net_srch', 107);

INSERT INTO param (param_name, param_own_cmd, param_order, param_caption, param_caption_en,
                   param_hint, param_type, param_optional, param_def) VALUES
  ('LANN_ip', 'LANN', 1, 'LAN 口 IP', 'LAN IP address',
   'LAN 口的静态 IP 地址 | Static IP address of the LAN port',
   'TcxTextEditProperties', NULL, '192.168.1.254'),
  ('LANN_mask', 'LANN', 2, '子网掩码', 'Subnet mask',
   'LAN 口的子网掩码 | Subnet mask of the LAN port',
   'TcxTextEditProperties', NULL, '255.255.255.0'),
  ('LANDHCP_en', 'LANDHCP', 1, 'DHCP 服务器', 'DHCP server',
   '为 LAN 口上的设备分配地址 | Hand out addresses to devices on the LAN port',
   'TcxRadioGroupProperties', 'ON,OFF', 'OFF'),
  ('WANN_mode', 'WANN', 1, '获取方式', 'Address mode',
   'STATIC 使用下列地址，DHCP 自动获取 | STATIC uses the addresses below, DHCP obtains them automatically',
   'TcxComboBoxProperties', 'STATIC,DHCP', 'DHCP'),
  ('WANN_ip', 'WANN', 2, 'IP 地址', 'IP address',
   '静态方式下的 IP 地址 | IP address in STATIC mode',
   'TcxTextEditProperties', NULL, '192.168.0.7'),
  ('WANN_mask', 'WANN', 3, '子网掩码', 'Subnet mask',
   '静态方式下的子网掩码 | Subnet mask in STATIC mode',
   'TcxTextEditProperties', NULL, '255.255.255.0'),
  ('WANN_gw', 'WANN', 4, '默认网关', 'Gateway',
   '静态方式下的默认网关 | Default gateway in STATIC mode',
   'TcxTextEditProperties', NULL, '192.168.0.1'),
  ('MTU_size', 'MTU', 1, 'MTU', 'MTU',
   '以太网最大传输单元，576 至 1500 字节 | Largest Ethernet payload, 576 to 1500 bytes',
   'TcxTextEditProperties', NULL, '1500'),
  ('ETHSPD_mode', 'ETHSPD', 1, '速率与双工', 'Speed and duplex',
   'AUTO 自动协商；100F/100H/10F/10H 为固定速率的全双工/半双工 | AUTO negotiates; the others fix speed and full/half duplex',
   'TcxComboBoxProperties', 'AUTO,100F,100H,10F,10H', 'AUTO'),
  ('DNS_pri', 'DNS', 1, '首选 DNS', 'Primary DNS',
   '首选 DNS 服务器地址 | Address of the preferred DNS server',
   'TcxTextEditProperties', NULL, '192.168.0.1'),
  ('DNS_sec', 'DNS', 2, '备用 DNS', 'Secondary DNS',
   '首选服务器无应答时使用，0.0.0.0 表示不用 | Used when the primary does not answer; 0.0.0.0 for none',
   'TcxTextEditProperties', NULL, '0.0.0.0'),
  ('SEARCH_port', 'SEARCH', 1, '搜索端口', 'Search port',
   '模块接收搜索关键字的 UDP 端口 | UDP port on which the module listens for the search keyword',
   'TcxTextEditProperties', NULL, '48899'),
  ('SEARCH_kw', 'SEARCH', 2, '搜索关键字', 'Search keyword',
   '模块应答的搜索关键字，不含空格 | Keyword the module answers; no blanks',
   'TcxTextEditProperties', NULL, 'QAV-SEARCH');

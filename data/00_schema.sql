-- Tables of the command database, as the program creates them, with the English caption
-- columns already in place (the program adds them to older files by ALTER TABLE).
-- Category and command names are referred to by other rows; param_name must be unique over
-- the whole param table, because the program loads one parameter per name.

CREATE TABLE IF NOT EXISTS "category" (
	catg_id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
	catg_name varchar NOT NULL,
	catg_caption varchar,
	catg_hint varchar,
	catg_own_category varchar NOT NULL,
	catg_order REAL NOT NULL,
	catg_enable INTEGER,
	catg_visible INTEGER,
	catg_expand INTEGER DEFAULT 0,
	catg_caption_en varchar,
	CONSTRAINT "分类名" UNIQUE (catg_name ASC)
);

CREATE TABLE IF NOT EXISTS "cmd" (
	cmd_id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
	cmd_name varchar NOT NULL,
	cmd_own_category varchar NOT NULL,
	cmd_order REAL NOT NULL,
	CONSTRAINT "命令字" UNIQUE (cmd_name ASC)
);

CREATE TABLE IF NOT EXISTS "param" (
	param_id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
	param_name varchar NOT NULL,
	param_caption varchar,
	param_hint varchar,
	param_type varchar,
	param_optional varchar,
	param_def varchar,
	param_own_cmd varchar,
	param_order REAL NOT NULL,
	param_caption_en varchar
);

CREATE TABLE IF NOT EXISTS "perform" (
	pfm_name varchar NOT NULL,
	pfm_caption varchar,
	pfm_bolda INTEGER NOT NULL DEFAULT 0,
	pfm_content varchar,
	pfm_order REAL NOT NULL,
	pfm_caption_en varchar,
	PRIMARY KEY (pfm_name ASC)
);

CREATE TABLE IF NOT EXISTS "option" (
	opt_key varchar NOT NULL,
	opt_value varchar NOT NULL,
	opt_caption varchar,
	opt_type varchar,
	PRIMARY KEY (opt_key ASC)
);

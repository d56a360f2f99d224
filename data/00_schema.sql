-- placeholder until the command set lands
CREATE TABLE IF NOT EXISTS "option" (opt_key varchar NOT NULL PRIMARY KEY, opt_value varchar NOT NULL, opt_caption varchar, opt_type varchar);

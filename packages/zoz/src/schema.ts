import schemaJson from './generated/zoz.schema.json';

/** The schema's identifier, quoted by the export manifest and the format guide. */
export const ZOZ_SCHEMA_ID = 'urn:tallowmere:elearning-format-research:ccf:0.1';

/** File name under which the schema travels with exported courses. */
export const ZOZ_SCHEMA_FILE_NAME = 'zoz.schema.json';

/** The schema as data. Treat as read-only. */
export const zozSchema: Readonly<Record<string, unknown>> = schemaJson as Record<string, unknown>;

/** The schema text exactly as it is written to "zoz.schema.json". */
export function zozSchemaText(): string {
  return JSON.stringify(schemaJson, null, 2) + '\n';
}

/** The version every document the program creates carries. */
export const CURRENT_SCHEMA_VERSION = '0.1.0';

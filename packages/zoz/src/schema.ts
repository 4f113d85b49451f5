/** The schema's identifier, quoted by the export manifest and the format guide. */
export const ZOZ_SCHEMA_ID = 'urn:tallowmere:elearning-format-research:ccf:0.1';

/** File name under which the schema travels with exported courses. */
export const ZOZ_SCHEMA_FILE_NAME = 'zoz.schema.json';

/** The schema text exactly as it is written to "zoz.schema.json"; loaded when an export asks for it. */
export async function zozSchemaText(): Promise<string> {
  const { default: json } = await import('./generated/zoz.schema.json');
  return JSON.stringify(json, null, 2) + '\n';
}

/** The version every document the program creates carries. */
export const CURRENT_SCHEMA_VERSION = '0.1.0';

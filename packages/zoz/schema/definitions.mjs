// The course document schema, assembled from its areas. This is the one source:
// scripts/build-schema.mjs turns it into the JSON text, the TypeScript types and
// the standalone validators under src/generated/.
import { SCHEMA_ID, topLevel, courseDefs } from './course.mjs';
import { slideDefs, objectDefs } from './slides.mjs';
import { triggerDefs, questionDefs, widgetDefs } from './interactions.mjs';

export { SCHEMA_ID };

export function buildSchema() {
  return {
    $schema: 'https://json-schema.org/draft/2020-12/schema',
    $id: SCHEMA_ID,
    title: 'CommonCourse',
    description:
      'Common Course Format (ZOZ) draft 0.1. A normalized, tool-neutral representation of an e-learning course.',
    type: 'object',
    properties: topLevel.properties,
    required: topLevel.required,
    additionalProperties: false,
    $defs: { ...courseDefs, ...slideDefs, ...objectDefs, ...triggerDefs, ...questionDefs, ...widgetDefs },
  };
}

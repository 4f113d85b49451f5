// Test files build projects with the ops builders in Node; their checks need the schema validators,
// which load on first use, as the editor loads them before it opens a course.
import { loadSchemaValidators } from '../../packages/zoz/src';

await loadSchemaValidators();

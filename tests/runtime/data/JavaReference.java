// Prints the reference tables that lang_string_test and stream_data_test compare against:
// java.lang.String.hashCode of UTF-8 texts and the bytes java.io.DataOutputStream writes.
// Regenerate with:
//   javac -d /tmp JavaReference.java && java -cp /tmp JavaReference hash > java_string_hash.inc
//   java -cp /tmp JavaReference data > java_data_output.inc
import java.io.ByteArrayOutputStream;
import java.io.DataOutputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;

public class JavaReference {
    static final String[] TEXTS = {
        "", "a", "abc", "Aa", "BB", "Hello, World!", "polygenelubricants", "0123456789",
        "skyrend_ipad.app", "\u041f\u0440\u0438\u0432\u0435\u0442", "\u0451\u043b\u043a\u0430",
        "\u65e5\u672c\u8a9e", "\ud83d\ude00", "na\u00efve caf\u00e9", "\u00ff", "~\u007f\u0080",
        "x".repeat(1000), "\u0436".repeat(300), "tab\there", "\uffff\ud7ff\ue000",
    };

    static String cbytes(byte[] b) {
        StringBuilder s = new StringBuilder("\"");
        for (byte x : b) s.append(String.format("\\x%02x", x & 0xff));
        return s.append('"').toString();
    }

    static String hex(byte[] b) {
        StringBuilder s = new StringBuilder("\"");
        for (byte x : b) s.append(String.format("%02x", x & 0xff));
        return s.append('"').toString();
    }

    interface Writer { void write(DataOutputStream d) throws IOException; }

    static void row(char kind, long value, String utf8, Writer w) throws IOException {
        row(kind, value, utf8, 0, w);
    }

    static void row(char kind, long value, String utf8, int utf8Length, Writer w) throws IOException {
        ByteArrayOutputStream bo = new ByteArrayOutputStream();
        DataOutputStream d = new DataOutputStream(bo);
        w.write(d);
        d.flush();
        System.out.println("{'" + kind + "', " + value + "LL, " + utf8 + ", " + utf8Length + ", " + hex(bo.toByteArray()) + "},");
    }

    public static void main(String[] args) throws IOException {
        if (args.length > 0 && args[0].equals("hash")) {
            System.out.println("// {UTF-8 bytes, byte count, UTF-16 length, java.lang.String.hashCode}");
            for (String t : TEXTS) {
                byte[] b = t.getBytes(StandardCharsets.UTF_8);
                System.out.println("{" + cbytes(b) + ", " + b.length + ", " + t.length() + ", " + t.hashCode() + "},");
            }
            return;
        }
        System.out.println("// {kind, value (float: raw bits), UTF-8 text and its byte count for 'U' and 'M', bytes DataOutputStream wrote}");
        for (boolean v : new boolean[] {true, false}) row('Z', v ? 1 : 0, "nullptr", d -> d.writeBoolean(v));
        for (int v : new int[] {0, 1, 127, 128, 255, -1, -128}) row('B', v, "nullptr", d -> d.writeByte(v));
        for (short v : new short[] {0, 1, -2, 255, 256, Short.MAX_VALUE, Short.MIN_VALUE})
            row('S', v, "nullptr", d -> d.writeShort(v));
        for (int v : new int[] {0, 'A', 0xe9, 0x416, 0xfffe, 0xffff}) row('C', v, "nullptr", d -> d.writeChar(v));
        for (int v : new int[] {0, 1, 0x01020304, -1, -2, Integer.MAX_VALUE, Integer.MIN_VALUE, 0x80, 0x12345678})
            row('I', v, "nullptr", d -> d.writeInt(v));
        for (float v : new float[] {0f, -0f, 1f, -1.5f, 3.1415927f, Float.MAX_VALUE, Float.MIN_VALUE,
                                    Float.POSITIVE_INFINITY, Float.NEGATIVE_INFINITY, Float.NaN, 1e-40f})
            row('F', Float.floatToRawIntBits(v) & 0xffffffffL, "nullptr", d -> d.writeFloat(v));
        // 'M': texts where modified UTF-8 (Java) and standard UTF-8 (ours) differ: U+0000 and
        // characters beyond the BMP.
        String[] extra = {"a\u0000b", "\ud83d\ude00x"};
        String[] all = new String[TEXTS.length + extra.length];
        System.arraycopy(TEXTS, 0, all, 0, TEXTS.length);
        System.arraycopy(extra, 0, all, TEXTS.length, extra.length);
        for (String t : all) {
            if (t.length() > 200) continue;  // long texts: the stream cuts them, tested on their own
            boolean modified = t.indexOf('\u0000') >= 0 || t.codePointCount(0, t.length()) != t.length();
            byte[] b = t.getBytes(StandardCharsets.UTF_8);
            row(modified ? 'M' : 'U', 0, cbytes(b), b.length, d -> d.writeUTF(t));
        }
    }
}

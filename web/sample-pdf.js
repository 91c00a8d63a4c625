// A one-page account opening form as a PDF (plain PDF 1.4, Helvetica), so the
// demo has a document to sign without a file at hand.
const encoder = new TextEncoder();

function pageContent(customer) {
  const lines = [
    [72, 770, 18, "Account Opening Form"],
    [72, 740, 10, "Branch 0106  -  Counter 3  -  Form KVQ-A1"],
    [72, 700, 12, `Name:            ${customer}`],
    [72, 680, 12, "ID number:       110101199003071234"],
    [72, 660, 12, "Account type:    Savings, RMB"],
    [72, 640, 12, "Initial deposit: 1,000.00"],
    [72, 600, 10, "I confirm that the information above is correct and agree"],
    [72, 586, 10, "to the terms and conditions of the account."],
    [72, 120, 12, "Customer signature: ______________________"],
    [420, 40, 9, `Printed ${new Date().toISOString().slice(0, 10)}`],
  ];
  const ops = ["BT"];
  for (const [x, y, size, text] of lines) {
    const escaped = text.replace(/[^\x20-\x7e]/g, "?").replace(/([\\()])/g, "\\$1");
    ops.push(`/F1 ${size} Tf 1 0 0 1 ${x} ${y} Tm (${escaped}) Tj`);
  }
  ops.push("ET", "0.6 G 1 w 300 100 200 60 re S");
  return ops.join("\n");
}

// Bytes of the form; `customer` is printed on it (ASCII).
export function samplePdf(customer = "Zhang San") {
  const content = pageContent(customer);
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] " +
      "/Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>",
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
  ];
  let out = "%PDF-1.4\n";
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(out.length);
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) out += `${String(offset).padStart(10, "0")} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return encoder.encode(out);  // ASCII only, so offsets are byte offsets
}
